// Judging the filter: the full 2D bilateral filter of the scene target as
// ground truth, the view modes that show the separable result against it,
// the error readout (PSNR and largest error, reduced on the device), and a
// user's picture in place of the 3D scene. Nothing here runs, and no device
// call is made, while the program shows its default frame.
#pragma once

#include "platform/dxut/DXUT.h"

#include <string>

class CRenderTarget;

// View modes, in the order the view key cycles through them.
enum JudgeView
{
    VIEW_SPLIT,     // unfiltered left of the divider, filtered right of it
    VIEW_FILTERED,  // the separable result
    VIEW_ORIGINAL,  // the scene target
    VIEW_TRUTH,     // the 2D ground truth
    VIEW_ERROR,     // heat map of |separable - 2D|
    VIEW_COUNT
};

// Errors drawn at full heat in the error view: 16/255.
constexpr float kHeatScale = 16.0f / 255.0f;
// How often the readout is measured again, in seconds.
constexpr double kReadoutInterval = 0.25;

extern int g_iView;
extern float g_fSplitU;          // divider position in u (0.5: the centre line)
extern bool g_bSplitMoved;       // the divider has left the centre line
extern bool g_bJudgeUsed;        // a key, option, drop or the divider was used: labels shown
extern bool g_bReadout;          // the error readout is shown
extern bool g_bReadoutValid;     // g_fPSNR and g_fLargestError hold a measurement
extern float g_fPSNR;            // dB over r, g, b (infinite when equal)
extern float g_fLargestError;    // largest difference of one channel, 0..1
extern double g_fReadoutTime;    // when it was last measured
extern unsigned g_uFrameNumber;  // frames rendered, this one included
extern D3DDEVTYPE g_DeviceType;  // of the device in use

extern IDirect3DDevice9* g_pJudgeDevice;    // the device judge.fx was made on (not counted)
extern ID3DXEffect* g_pJudgeEffect;         // judge.fx; null when it could not be made
extern CRenderTarget* g_pRT_TruthSum;       // 512 x 512 A32B32G32R32F: weighted sums, weights
extern CRenderTarget* g_pRT_Truth;          // 512 x 512 A16B16G16R16F: the 2D ground truth
extern CRenderTarget* g_apRT_Reduce[4];     // 128, 32, 8, 2 texels square, A32B32G32R32F
extern IDirect3DSurface9* g_pReduceReadback; // 2 x 2 system-memory copy of the last level

extern IDirect3DTexture9* g_pUserImage;  // the picture in place of the scene, or null
extern UINT g_uImageWidth, g_uImageHeight;
extern std::wstring g_strImagePath;      // its file (kept across device changes)

extern std::wstring g_strJudgeMessage;   // last message for the user (a saved file, a bad file)
extern bool g_bJudgeMessageIsError;

const wchar_t* ViewName( int iView );

// Between the vertical pass and the final pass: the 2D filter when the view
// needs it, and the readout's measurement when it is due: when the readout is
// turned on, when the filter values, the view, the source picture, the device
// or the effect changed (in the same frame, so the text never shows figures of
// other images), after a device reset, and every kReadoutInterval seconds
// while time runs. A camera or scene that moved while time stands still is
// measured at once.
void RenderJudgeTargets( IDirect3DDevice9* pd3dDevice, double fTime );
void RenderTruth( IDirect3DDevice9* pd3dDevice );
// The readout's figures are out of date: the next frame measures again.
void InvalidateReadout();
// Measures the separable result against the 2D one (which must be current).
HRESULT MeasureError( IDirect3DDevice9* pd3dDevice );
// The final pass for the view; false when the default TechFinal is to be drawn.
bool DrawJudgeView( IDirect3DDevice9* pd3dDevice );
// The user's picture into the bound scene target; false when there is none.
bool RenderUserImage( IDirect3DDevice9* pd3dDevice );
// The size a uWidth x uHeight picture is drawn at: fitted into the 512 x 512
// scene target with its aspect kept.
void FitUserImage( UINT uWidth, UINT uHeight, float* pfWidth, float* pfHeight );
// Makes the targets of the 2D filter and the readout if they do not exist yet.
bool EnsureJudgeTargets( IDirect3DDevice9* pd3dDevice );
