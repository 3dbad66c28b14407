// CFirstPersonCamera: message recording, per-frame motion and the view and
// projection matrices. See camera.h for the controls.
#include "platform/dxut/camera.h"

#include "platform/os/win32.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns window messages into a first-person view. HandleMessages only records keys, buttons and
// mouse travel and manages the mouse capture; the camera itself moves in FrameMove, which takes up
// that record once per frame. The order there matters: a pending Home reset, then rotation, then
// velocity and position, then the matrices. Yaw, pitch and the eye are the source of the view, and
// UpdateMatrices derives the view matrix, the axes and the look-at point from them. The projection
// is independent and changes only through SetProjParams.
constexpr float kHalfPi = 1.57079632679489661923f;
constexpr float kPi = 3.14159265358979323846f;
// Mouse motion still to be spread below this many pixels is applied at once,
// so a drag always ends in finitely many frames.
constexpr float kMouseCarrySnap = 0.05f;

// v shortened to at most maxLength.
D3DXVECTOR3 ClampLength(const D3DXVECTOR3& v, float maxLength) {
    const float length = D3DXVec3Length(&v);
    if (length <= maxLength || length == 0.0f)
        return v;
    // Keeps the direction: (3, 0, 4) has length 5, so with a maximum of 2 it becomes (1.2, 0,
    // 1.6).
    return v * (maxLength / length);
}

// Brings an angle back to -pi..pi, so that yaw keeps its float precision however long the user
// turns one way. For example, 3.5 becomes about -2.78, the same heading.
float WrapAngle(float angle) {
    if (angle > kPi || angle < -kPi)
        angle = std::remainder(angle, 2.0f * kPi);
    return angle;
}

} // namespace

// Goes through the setters so that the matrices and the Reset defaults are valid before the first
// frame.
CFirstPersonCamera::CFirstPersonCamera() {
    const D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 lookAt(0.0f, 0.0f, 1.0f);
    SetViewParams(&eye, &lookAt);
    SetProjParams(kPi / 4.0f, 1.0f, 1.0f, 1000.0f);
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------
void CFirstPersonCamera::SetViewParams(const D3DXVECTOR3* pvEyePt, const D3DXVECTOR3* pvLookatPt) {
    if (!pvEyePt || !pvLookatPt)
        return;
    // The defaults are what Reset returns to, so each call here also moves the Home position.
    m_vDefaultEye = m_vEye = *pvEyePt;
    m_vDefaultLookAt = *pvLookatPt;

    const D3DXVECTOR3 ahead = *pvLookatPt - *pvEyePt;
    const float horizontal = std::sqrt(ahead.x * ahead.x + ahead.z * ahead.z);
    // With eye and look-at at the same point there is no direction to take; the previous angles
    // and look distance stay.
    if (horizontal > 0.0f || ahead.y != 0.0f) {
        // Yaw is measured from +z towards +x: an ahead of (1, 0, 1) gives pi/4. Straight up or
        // down gives atan2(0, 0), which is 0.
        m_fYaw = std::atan2(ahead.x, ahead.z);
        // Positive pitch looks down (a rotation about +x in a left-handed frame).
        m_fPitch = -std::atan2(ahead.y, horizontal);
        m_fLookDistance = D3DXVec3Length(&ahead);
    }
    // Leftover speed or mouse travel would otherwise push the camera off the new pose in the next
    // frame.
    m_vVelocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    m_vPendingMouse = m_vMouseDelta = m_vMouseCarry = D3DXVECTOR2(0.0f, 0.0f);
    UpdateMatrices();
}

void CFirstPersonCamera::SetProjParams(float fFOV, float fAspect, float fNearPlane, float fFarPlane) {
    m_fFOV = fFOV;
    m_fAspect = fAspect;
    m_fNearPlane = fNearPlane;
    m_fFarPlane = fFarPlane;
    D3DXMatrixPerspectiveFovLH(&m_mProj, fFOV, fAspect, fNearPlane, fFarPlane);
}

void CFirstPersonCamera::SetRotateButtons(bool bLeft, bool bMiddle, bool bRight,
                                          bool bRotateWithoutButtonDown) {
    m_nRotateButtonMask = (bLeft ? kLeft : 0) | (bMiddle ? kMiddle : 0) | (bRight ? kRight : 0);
    m_bRotateWithoutButtonDown = bRotateWithoutButtonDown;
    const bool wasTurning = m_nTurnButtons != 0;
    // Buttons that no longer rotate drop out of a turn in progress; if none is left, the capture
    // taken for it must go too.
    m_nTurnButtons &= m_nRotateButtonMask;
    if (wasTurning && m_nTurnButtons == 0)
        ReleaseCapture();
}

void CFirstPersonCamera::SetScalers(float fRotationScaler, float fMoveScaler) {
    m_fRotationScaler = fRotationScaler;
    m_fMoveScaler = fMoveScaler;
}

void CFirstPersonCamera::SetVelocityRamp(float fTimeToFullSpeed) {
    m_fRampTime = std::max(0.0f, fTimeToFullSpeed);
}

void CFirstPersonCamera::SetDrag(bool bMovementDrag, float fTotalDragTimeToZero) {
    m_bMovementDrag = bMovementDrag;
    m_fDragTime = std::max(0.0f, fTotalDragTimeToZero);
}

void CFirstPersonCamera::SetNumberOfFramesToSmoothMouseData(int nFrames) {
    // At least 1, because UpdateRotation divides by it; 1 means no smoothing.
    m_nFramesToSmoothMouseData = std::max(1, nFrames);
}

// Also stops motion, through SetViewParams. Held keys stay recorded, so a held movement key starts
// moving the camera again.
void CFirstPersonCamera::Reset() {
    const D3DXVECTOR3 eye = m_vDefaultEye;
    const D3DXVECTOR3 lookAt = m_vDefaultLookAt;
    SetViewParams(&eye, &lookAt);
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------
int CFirstPersonCamera::MapKey(WPARAM vk) {
    // Callers must test for -1 before using the result as an index into m_aKeys.
    switch (vk) {
    case 'W':
    case VK_UP:
    case VK_NUMPAD8:
        return kForward;
    case 'S':
    case VK_DOWN:
    case VK_NUMPAD2:
        return kBackward;
    case 'A':
    case VK_LEFT:
    case VK_NUMPAD4:
        return kLeftKey;
    case 'D':
    case VK_RIGHT:
    case VK_NUMPAD6:
        return kRightKey;
    case 'E':
    case VK_PRIOR:
    case VK_NUMPAD9:
        return kUp;
    case 'Q':
    case VK_NEXT:
    case VK_NUMPAD3:
        return kDown;
    case VK_HOME:
        return kHome;
    default:
        return -1;
    }
}

LRESULT CFirstPersonCamera::HandleMessages(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_KEYDOWN:
        if (const int key = MapKey(wParam); key >= 0) {
            m_aKeys[key] = true;
            // Kept apart from the key state so that a press and release between two frames still
            // resets the camera.
            if (key == kHome)
                m_bHomePressed = true;
        }
        break;
    case WM_KEYUP:
        if (const int key = MapKey(wParam); key >= 0)
            m_aKeys[key] = false;
        break;
    case WM_LBUTTONDOWN:
    // A window class that asks for double clicks gets the second press as this message instead of
    // a button-down.
    case WM_LBUTTONDBLCLK:
        OnButtonDown(hWnd, kLeft, lParam);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        OnButtonDown(hWnd, kMiddle, lParam);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        OnButtonDown(hWnd, kRight, lParam);
        break;
    case WM_LBUTTONUP:
        OnButtonUp(kLeft);
        break;
    case WM_MBUTTONUP:
        OnButtonUp(kMiddle);
        break;
    case WM_RBUTTONUP:
        OnButtonUp(kRight);
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(wParam, lParam);
        break;
    case WM_CAPTURECHANGED:
        // Another window took the mouse: the button-up will not come here.
        if (reinterpret_cast<HWND>(lParam) != hWnd)
            StopTurning();
        break;
    case WM_ACTIVATEAPP:
        if (!wParam) {
            // Key-ups and button-ups are lost while another program is active.
            m_aKeys.fill(false);
            // Read before StopTurning, which clears the buttons that tell whether the capture is
            // held.
            const bool hadCapture = m_nTurnButtons != 0;
            StopTurning();
            if (hadCapture)
                ReleaseCapture();
        }
        break;
    default:
        break;
    }
    return FALSE;
}

void CFirstPersonCamera::OnButtonDown(HWND hWnd, int button, LPARAM lParam) {
    m_nButtonsDown |= button;
    if (!(button & m_nRotateButtonMask))
        return;
    // Only the first turning button takes the capture; further ones share it, and OnButtonUp gives
    // it back with the last.
    if (m_nTurnButtons == 0)
        SetCapture(hWnd);
    m_nTurnButtons |= button;
    // The turn is measured from the press; an older position would add travel made before it.
    m_ptLastMouse = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    m_bHaveLastMouse = true;
}

void CFirstPersonCamera::OnButtonUp(int button) {
    m_nButtonsDown &= ~button;
    if (!(m_nTurnButtons & button))
        return;
    m_nTurnButtons &= ~button;
    if (m_nTurnButtons == 0)
        ReleaseCapture();
}

void CFirstPersonCamera::OnMouseMove(WPARAM wParam, LPARAM lParam) {
    // A move that reports a turning button as up means its button-up was missed.
    int held = 0;
    if (wParam & MK_LBUTTON)
        held |= kLeft;
    if (wParam & MK_MBUTTON)
        held |= kMiddle;
    if (wParam & MK_RBUTTON)
        held |= kRight;
    m_nButtonsDown &= held;
    if ((m_nTurnButtons & ~held) != 0) {
        m_nTurnButtons &= held;
        if (m_nTurnButtons == 0)
            ReleaseCapture();
    }

    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Several moves may arrive in one frame, so they add up: from (100, 50) to (103, 48) adds (3,
    // -2). Without a known last position, a move only records one.
    if (IsBeingDragged() && m_bHaveLastMouse) {
        m_vPendingMouse.x += static_cast<float>(pt.x - m_ptLastMouse.x);
        m_vPendingMouse.y += static_cast<float>(pt.y - m_ptLastMouse.y);
    }
    m_ptLastMouse = pt;
    m_bHaveLastMouse = true;
}

// Leaves the capture alone, since after WM_CAPTURECHANGED it may belong to another window; callers
// that still hold it release it themselves.
void CFirstPersonCamera::StopTurning() {
    m_nTurnButtons = 0;
    m_nButtonsDown = 0;
}

// ---------------------------------------------------------------------------
// Per-frame update
// ---------------------------------------------------------------------------
void CFirstPersonCamera::FrameMove(float fElapsedTime) {
    // A NaN that got into the eye position would stay there in every later frame.
    if (!std::isfinite(fElapsedTime) || fElapsedTime < 0.0f)
        fElapsedTime = 0.0f;
    // Comes before UpdateRotation, so mouse travel recorded before the reset is dropped rather
    // than applied to the default pose.
    if (m_bHomePressed) {
        m_bHomePressed = false;
        Reset();
    }
    UpdateRotation();

    const D3DXVECTOR3 before = m_vVelocity;
    UpdateVelocity(fElapsedTime);
    // The velocity changes linearly within a frame, so its mean is exact.
    const D3DXVECTOR3 local = (before + m_vVelocity) * (0.5f * fElapsedTime);

    D3DXMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, m_fYaw, m_fPitch, 0.0f);
    D3DXVECTOR3 world;
    D3DXVec3TransformNormal(&world, &local, &rotation);
    // Done after the rotation, because a pitched view turns part of a forward motion into height.
    if (!m_bEnableYAxisMovement)
        world.y = 0.0f;
    m_vEye += world;
    UpdateMatrices();
}

void CFirstPersonCamera::UpdateRotation() {
    m_vMouseCarry += m_vPendingMouse;
    m_vPendingMouse = D3DXVECTOR2(0.0f, 0.0f);
    // Each frame applies one nth of what is left. With 2 frames, 10 pixels go out as 5, 2.5, 1.25
    // and so on; in the eighth frame the rest would be 0.039, below the snap, so everything left
    // is applied and the sum is exactly 10.
    m_vMouseDelta = m_vMouseCarry / static_cast<float>(m_nFramesToSmoothMouseData);
    const D3DXVECTOR2 rest = m_vMouseCarry - m_vMouseDelta;
    if (std::fabs(rest.x) < kMouseCarrySnap && std::fabs(rest.y) < kMouseCarrySnap)
        m_vMouseDelta = m_vMouseCarry;
    m_vMouseCarry -= m_vMouseDelta;

    // Mouse right turns right (yaw grows), mouse down looks down (pitch grows).
    m_fYaw = WrapAngle(m_fYaw + m_vMouseDelta.x * m_fRotationScaler);
    // Stops at straight up and straight down; going further would turn the view upside down.
    m_fPitch = std::clamp(m_fPitch + m_vMouseDelta.y * m_fRotationScaler, -kHalfPi, kHalfPi);
}

// Opposite keys cancel out. The zero vector, also returned when movement is disabled, makes
// UpdateVelocity slow down or stop.
D3DXVECTOR3 CFirstPersonCamera::KeyDirection() const {
    D3DXVECTOR3 dir(0.0f, 0.0f, 0.0f);
    if (!m_bEnablePositionMovement)
        return dir;
    if (m_aKeys[kForward])
        dir.z += 1.0f;
    if (m_aKeys[kBackward])
        dir.z -= 1.0f;
    if (m_aKeys[kRightKey])
        dir.x += 1.0f;
    if (m_aKeys[kLeftKey])
        dir.x -= 1.0f;
    if (m_aKeys[kUp])
        dir.y += 1.0f;
    if (m_aKeys[kDown])
        dir.y -= 1.0f;
    return dir;
}

void CFirstPersonCamera::UpdateVelocity(float fElapsedTime) {
    D3DXVECTOR3 dir = KeyDirection();
    if (D3DXVec3LengthSq(&dir) > 0.0f) {
        // Diagonal keys are no faster than single ones.
        D3DXVec3Normalize(&dir, &dir);
        const D3DXVECTOR3 target = dir * m_fMoveScaler;
        if (m_fRampTime <= 0.0f) {
            m_vVelocity = target;
        } else {
            // The most the velocity may change this frame. With a scaler of 4, a ramp of 0.5 s and
            // a frame of 0.1 s that is 0.8, so full speed from rest takes five frames. The
            // absolute value keeps the limit positive for a negative scaler, which only reverses
            // the direction.
            const float step = std::fabs(m_fMoveScaler) / m_fRampTime * fElapsedTime;
            m_vVelocity += ClampLength(target - m_vVelocity, step);
        }
    } else if (m_bMovementDrag && m_fDragTime > 0.0f) {
        const float step = std::fabs(m_fMoveScaler) / m_fDragTime * fElapsedTime;
        // Takes off no more than the velocity itself, so the camera comes to rest without swinging
        // backwards.
        m_vVelocity -= ClampLength(m_vVelocity, step);
    } else {
        m_vVelocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    }
}

void CFirstPersonCamera::UpdateMatrices() {
    D3DXMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, m_fYaw, m_fPitch, 0.0f);
    const D3DXVECTOR3 localAhead(0.0f, 0.0f, 1.0f), localUp(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 ahead, up;
    D3DXVec3TransformNormal(&ahead, &localAhead, &rotation);
    // Up turns with the view and stays perpendicular to ahead; a fixed world up would be parallel
    // to it when looking straight up or down, and the look-at matrix would break down.
    D3DXVec3TransformNormal(&up, &localUp, &rotation);

    const D3DXVECTOR3 target = m_vEye + ahead;
    D3DXMatrixLookAtLH(&m_mView, &m_vEye, &target, &up);
    m_vWorldAhead = ahead;
    m_vWorldUp = up;
    // In this left-handed frame up x ahead points right: (0, 1, 0) x (0, 0, 1) is (1, 0, 0).
    D3DXVec3Cross(&m_vWorldRight, &up, &ahead);
    // The look-at point keeps the distance it was given at.
    m_vLookAt = m_vEye + ahead * m_fLookDistance;
    // The inverse of the view places the camera in the world; D3DXMatrixInverse returns null for a
    // matrix it cannot invert, and identity then stands in.
    if (!D3DXMatrixInverse(&m_mCameraWorld, nullptr, &m_mView))
        D3DXMatrixIdentity(&m_mCameraWorld);
}
