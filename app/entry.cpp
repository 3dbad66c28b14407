// The process entry point: stores the arguments for the framework's
// command-line parser and runs WinMain.
#include "platform/dxut/DXUT.h"

INT WINAPI WinMain( HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow );

int main( int argc, char** argv )
{
    dxut::SetProcessArguments( argc, argv );
    return WinMain( NULL, NULL, NULL, SW_SHOWNORMAL );
}
