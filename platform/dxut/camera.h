// CFirstPersonCamera: a fly-through camera driven by window messages.
//
// Keys (W/S/A/D/E/Q, the arrows, Page Up/Down and the keypad 8/2/4/6/9/3)
// move it in its own frame, Home returns it to the view last given to
// SetViewParams, and dragging with the chosen mouse button(s) turns it (yaw
// about the world's y axis, pitch about the camera's x axis, pitch limited to
// +-pi/2). HandleMessages only records input; FrameMove applies it and
// rebuilds the view matrix. Yaw 0 and pitch 0 look along +z, left-handed.
#pragma once

#include "platform/d3dx/d3dx9math.h"
#include "platform/os/win32_types.h"

#include <array>

class CFirstPersonCamera {
  public:
    CFirstPersonCamera();

    // Every window message the program does not consume; the answer is always FALSE.
    LRESULT HandleMessages(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // Applies the recorded input over fElapsedTime seconds and rebuilds the view.
    void FrameMove(float fElapsedTime);
    // Back to the view last given to SetViewParams; motion stops.
    void Reset();

    // Eye and look-at point; also remembered as the view Home returns to.
    // A look-at point equal to the eye keeps the current direction.
    void SetViewParams(const D3DXVECTOR3* pvEyePt, const D3DXVECTOR3* pvLookatPt);
    // Vertical field of view in radians, width over height, near and far planes.
    void SetProjParams(float fFOV, float fAspect, float fNearPlane, float fFarPlane);

    // Which mouse buttons turn the camera while held; with bRotateWithoutButtonDown
    // every mouse move turns it.
    void SetRotateButtons(bool bLeft, bool bMiddle, bool bRight, bool bRotateWithoutButtonDown = false);
    // Radians per pixel of mouse motion; units per second at full speed.
    void SetScalers(float fRotationScaler = 0.01f, float fMoveScaler = 5.0f);
    void SetEnablePositionMovement(bool bEnable) { m_bEnablePositionMovement = bEnable; }
    void SetEnableYAxisMovement(bool bEnable) { m_bEnableYAxisMovement = bEnable; }
    // Seconds from rest to full speed while a key is held (0: at once).
    void SetVelocityRamp(float fTimeToFullSpeed = 0.25f);
    // With drag, the camera slows to rest over fTotalDragTimeToZero seconds
    // after the keys are released; without it, it stops at once.
    void SetDrag(bool bMovementDrag, float fTotalDragTimeToZero = 0.25f);
    // Mouse motion is spread over this many frames (1: applied at once).
    void SetNumberOfFramesToSmoothMouseData(int nFrames);

    const D3DXMATRIX* GetViewMatrix() const { return &m_mView; }
    const D3DXMATRIX* GetProjMatrix() const { return &m_mProj; }
    // The camera's own frame in world space: the inverse of the view matrix.
    const D3DXMATRIX* GetWorldMatrix() const { return &m_mCameraWorld; }
    const D3DXVECTOR3* GetEyePt() const { return &m_vEye; }
    const D3DXVECTOR3* GetLookAtPt() const { return &m_vLookAt; }
    // The camera's axes in world space (unit length).
    const D3DXVECTOR3* GetWorldRight() const { return &m_vWorldRight; }
    const D3DXVECTOR3* GetWorldUp() const { return &m_vWorldUp; }
    const D3DXVECTOR3* GetWorldAhead() const { return &m_vWorldAhead; }
    float GetYaw() const { return m_fYaw; }
    float GetPitch() const { return m_fPitch; }
    float GetNearClip() const { return m_fNearPlane; }
    float GetFarClip() const { return m_fFarPlane; }
    // Velocity in the camera's frame (x right, y up, z ahead), units per second.
    const D3DXVECTOR3* GetVelocity() const { return &m_vVelocity; }
    bool IsBeingDragged() const { return m_nTurnButtons != 0 || m_bRotateWithoutButtonDown; }
    bool IsMouseLButtonDown() const { return (m_nButtonsDown & kLeft) != 0; }
    bool IsMouseMButtonDown() const { return (m_nButtonsDown & kMiddle) != 0; }
    bool IsMouseRButtonDown() const { return (m_nButtonsDown & kRight) != 0; }

  private:
    enum Key { kForward, kBackward, kLeftKey, kRightKey, kUp, kDown, kHome, kKeyCount };
    enum Button : int { kLeft = 1, kMiddle = 2, kRight = 4 };

    static int MapKey(WPARAM vk);
    void OnButtonDown(HWND hWnd, int button, LPARAM lParam);
    void OnButtonUp(int button);
    void OnMouseMove(WPARAM wParam, LPARAM lParam);
    void StopTurning();
    D3DXVECTOR3 KeyDirection() const;
    void UpdateRotation();
    void UpdateVelocity(float fElapsedTime);
    void UpdateMatrices();

    // View and its default
    D3DXVECTOR3 m_vDefaultEye, m_vDefaultLookAt;
    D3DXVECTOR3 m_vEye, m_vLookAt;
    float m_fYaw = 0.0f, m_fPitch = 0.0f;
    float m_fLookDistance = 1.0f; // from the eye to the look-at point
    D3DXMATRIX m_mView, m_mCameraWorld, m_mProj;
    D3DXVECTOR3 m_vWorldRight{1, 0, 0}, m_vWorldUp{0, 1, 0}, m_vWorldAhead{0, 0, 1};
    float m_fFOV = 0.0f, m_fAspect = 1.0f, m_fNearPlane = 0.0f, m_fFarPlane = 1.0f;

    // Keyboard
    std::array<bool, kKeyCount> m_aKeys{};
    bool m_bHomePressed = false;
    bool m_bEnablePositionMovement = true;
    bool m_bEnableYAxisMovement = true;

    // Mouse
    int m_nRotateButtonMask = kLeft | kMiddle | kRight;
    bool m_bRotateWithoutButtonDown = false;
    int m_nButtonsDown = 0; // every button held, as seen through this window's messages
    int m_nTurnButtons = 0; // the held buttons that turn the camera
    bool m_bHaveLastMouse = false;
    POINT m_ptLastMouse{0, 0};
    D3DXVECTOR2 m_vPendingMouse{0.0f, 0.0f}; // pixels moved since the last FrameMove
    D3DXVECTOR2 m_vMouseDelta{0.0f, 0.0f};   // smoothed pixels applied this frame
    D3DXVECTOR2 m_vMouseCarry{0.0f, 0.0f};   // motion still to be spread over later frames
    int m_nFramesToSmoothMouseData = 2;

    // Motion
    float m_fRotationScaler = 0.01f;
    float m_fMoveScaler = 5.0f;
    float m_fRampTime = 0.25f;
    bool m_bMovementDrag = true;
    float m_fDragTime = 0.25f;
    D3DXVECTOR3 m_vVelocity{0.0f, 0.0f, 0.0f};
};
