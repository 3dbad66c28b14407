// WinMain: hands the framework the program's callbacks, builds the user
// interface, lets the framework create the window and the device, and runs
// its main loop until the window closes. The process exit code is the
// framework's.
#include "app/callbacks.h"
#include "app/globals.h"
#include "resources/device_requirements.h"
#include "resources/lifecycle.h"

INT WINAPI WinMain( HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow )
{
    (void)hInstance;
    (void)hPrevInstance;
    (void)lpCmdLine;
    (void)nCmdShow;

    // The debug heap's allocation tracking and leak report: on this platform
    // the AddressSanitizer build of the test suite checks for leaks instead.

    DXUTSetCallbackDeviceCreated( OnCreateDevice, NULL );
    DXUTSetCallbackDeviceReset( OnResetDevice, NULL );
    DXUTSetCallbackDeviceLost( OnLostDevice, NULL );
    DXUTSetCallbackDeviceDestroyed( OnDestroyDevice, NULL );
    DXUTSetCallbackMsgProc( MsgProc, NULL );
    DXUTSetCallbackFrameRender( OnFrameRender, NULL );
    DXUTSetCallbackFrameMove( OnFrameMove, NULL );

    // Full screen only: show the cursor and keep it inside the window.
    DXUTSetCursorSettings( true, true );

    InitApp();

    // The media are read and decoded on a worker thread while the window and
    // the device are made (not for --help or --version, or after a failure).
    if( DXUTInit( true, true, true, true ) == S_OK )
        PreloadMedia();
    DXUTCreateWindow( L"Bilateral Filter", NULL, NULL, NULL, CW_USEDEFAULT, CW_USEDEFAULT );
    DXUTCreateDevice( D3DADAPTER_DEFAULT, true, 512, 512, IsDeviceAcceptable, ModifyDeviceSettings, NULL );

    DXUTMainLoop( NULL );

    return DXUTGetExitCode();
}
