// The process entry point: stores the arguments for the framework's
// command-line parser (a picture file may be the operand) and runs WinMain.
#include "platform/dxut/DXUT.h"

INT WINAPI WinMain( HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow );

int main( int argc, char** argv )
{
    dxut::SetProcessArguments( argc, argv );
    // "bilateral-filter IMAGE", as the desktop entry's "Open With" runs it.
    dxut::SetImageOperand( true );
    return WinMain( NULL, NULL, NULL, SW_SHOWNORMAL );
}
