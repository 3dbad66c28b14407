// The frame as a PNG with text chunks: read back through a system-memory
// surface, converted from BGRA to RGB rows and written by the os layer.
#include "judge/snapshot.h"

#include "app/globals.h"
#include "judge/judge.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace
{

bool g_bSnapshotAsked = false;

std::string Format( const char* fmt, double value )
{
    char buf[64];
    std::snprintf( buf, sizeof buf, fmt, value );
    return buf;
}

// Printable ASCII only (PNG text chunks are Latin-1; a path may be anything).
std::string Printable( const std::wstring& s )
{
    std::string out;
    for( wchar_t c : s )
        out += ( c >= 0x20 && c < 0x7F ) ? (char)c : '?';
    return out;
}

bool IsFolder( const std::string& path )
{
    struct stat st;
    return stat( path.c_str(), &st ) == 0 && S_ISDIR( st.st_mode );
}

// The value of one line "XDG_PICTURES_DIR=\"...\"" of user-dirs.dirs: a
// quoted absolute path or one beginning with $HOME, backslash escapes
// resolved. Empty for any other line: the file is never run as shell, so
// nothing else is expanded.
std::string PicturesDirFromLine( const std::string& line, const char* home )
{
    size_t i = line.find_first_not_of( " \t" );
    const std::string key = "XDG_PICTURES_DIR=\"";
    if( i == std::string::npos || line.compare( i, key.size(), key ) != 0 )
        return "";
    i += key.size();
    std::string value;
    bool closed = false;
    for( ; i < line.size(); i++ )
    {
        char c = line[i];
        if( c == '"' )
        {
            closed = true;
            break;
        }
        if( c == '\\' )
        {
            if( ++i == line.size() )
                return "";
            c = line[i];
        }
        else if( c == '$' )
        {
            // Only a leading $HOME, alone or before a slash.
            if( !value.empty() || line.compare( i, 5, "$HOME" ) != 0 ||
                ( i + 5 < line.size() && line[i + 5] != '/' && line[i + 5] != '"' ) || !home || home[0] != '/' )
                return "";
            value = home;
            i += 4;
            continue;
        }
        value += c;
    }
    if( !closed || value.empty() || value[0] != '/' ||
        line.find_first_not_of( " \t\r", i + 1 ) != std::string::npos )
        return "";
    return value;
}

// The pictures folder the desktop keeps in $XDG_CONFIG_HOME/user-dirs.dirs
// (~/.config/user-dirs.dirs), or empty. The last good line holds, as when the
// file is sourced; a folder that does not exist counts as none.
std::string PicturesDirFromUserDirs()
{
    const char* home = std::getenv( "HOME" );
    const char* config = std::getenv( "XDG_CONFIG_HOME" );
    std::string strFile;
    if( config && config[0] == '/' )
        strFile = std::string( config ) + "/user-dirs.dirs";
    else if( home && home[0] == '/' )
        strFile = std::string( home ) + "/.config/user-dirs.dirs";
    else
        return "";
    // A regular file only (a FIFO would block the frame), and a few lines of it.
    struct stat st;
    if( stat( strFile.c_str(), &st ) != 0 || !S_ISREG( st.st_mode ) )
        return "";
    std::ifstream in( strFile );
    std::string strDir;
    std::string line;
    size_t read = 0;
    const size_t kMaxRead = 64 * 1024;
    while( read < kMaxRead && std::getline( in, line ) )
    {
        read += line.size() + 1;
        const std::string value = PicturesDirFromLine( line, home );
        if( !value.empty() )
            strDir = value;
    }
    return !strDir.empty() && IsFolder( strDir ) ? strDir : "";
}

} // namespace

void RequestSnapshot()
{
    g_bSnapshotAsked = true;
}

std::vector<std::pair<std::string, std::string>> SnapshotText()
{
    // The picture's path outlives its texture (at exit, -screenshot asks after
    // the device has gone).
    std::string strSource = "3D scene";
    if( !g_strImagePath.empty() )
    {
        const size_t slash = g_strImagePath.find_last_of( L'/' );
        strSource = "image " + Printable( slash == std::wstring::npos ? g_strImagePath : g_strImagePath.substr( slash + 1 ) );
    }
    std::string strView = Printable( ViewName( g_iView ) );
    return {
        { "Software", std::string( "bilateral-filter " ) + dxut::ProgramVersion() },
        { "Radius(x)", Format( "%0.2f", g_fRadiusX ) },
        { "Radius(Lum)", Format( "%0.2f", g_fRadiusLum ) },
        { "View", strView },
        { "Device", g_DeviceType == D3DDEVTYPE_REF ? "REF" : "HAL" },
        { "Size", std::to_string( g_Viewport.Width ) + "x" + std::to_string( g_Viewport.Height ) },
        { "Frame", std::to_string( g_uFrameNumber ) },
        { "Source", strSource },
    };
}

std::string SnapshotFolder()
{
    const char* dir = std::getenv( "XDG_PICTURES_DIR" );
    if( dir && *dir )
        return dir;
    const std::string strDesktop = PicturesDirFromUserDirs();
    return strDesktop.empty() ? "." : strDesktop;
}

std::string SnapshotFileName( const struct tm& local, int iMilliseconds )
{
    char buf[64];
    std::snprintf( buf, sizeof buf, "bilateral-filter-%04d%02d%02d-%02d%02d%02d-%03d.png", local.tm_year + 1900,
                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, iMilliseconds );
    return buf;
}

std::wstring SaveSnapshot( IDirect3DDevice9* pd3dDevice )
{
    HRESULT hr;
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t( now );
    const int ms = (int)( std::chrono::duration_cast<std::chrono::milliseconds>( now.time_since_epoch() ).count() % 1000 );
    struct tm local = {};
    localtime_r( &t, &local );
    const std::string strPath = SnapshotFolder() + "/" + SnapshotFileName( local, ms );

    IDirect3DSurface9* pBack = NULL;
    IDirect3DSurface9* pCopy = NULL;
    D3DSURFACE_DESC desc = {};
    std::vector<BYTE> rgb;
    hr = pd3dDevice->GetBackBuffer( 0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack );
    if( SUCCEEDED( hr ) )
        hr = pBack->GetDesc( &desc );
    if( SUCCEEDED( hr ) && desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8 )
        hr = D3DERR_WRONGTEXTUREFORMAT;
    if( SUCCEEDED( hr ) )
        hr = pd3dDevice->CreateOffscreenPlainSurface( desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &pCopy, NULL );
    if( SUCCEEDED( hr ) )
        hr = pd3dDevice->GetRenderTargetData( pBack, pCopy );
    D3DLOCKED_RECT locked;
    if( SUCCEEDED( hr ) )
        hr = pCopy->LockRect( &locked, NULL, D3DLOCK_READONLY );
    if( SUCCEEDED( hr ) )
    {
        rgb.resize( (size_t)desc.Width * desc.Height * 3 );
        for( UINT y = 0; y < desc.Height; y++ )
        {
            const BYTE* src = (const BYTE*)locked.pBits + (size_t)y * locked.Pitch;
            BYTE* dst = rgb.data() + (size_t)y * desc.Width * 3;
            for( UINT x = 0; x < desc.Width; x++ )
            {
                dst[3 * x + 0] = src[4 * x + 2];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 0];
            }
        }
        pCopy->UnlockRect();
    }
    SAFE_RELEASE( pCopy );
    SAFE_RELEASE( pBack );
    if( FAILED( hr ) )
    {
        g_strJudgeMessage = std::wstring( L"cannot save the frame: " ) + DXUTGetErrorName( hr );
        g_bJudgeMessageIsError = true;
        return L"";
    }

    std::vector<os::PngText> text;
    for( auto& [key, value] : SnapshotText() )
        text.push_back( { key, value } );
    std::string strError;
    if( !os::WritePng( strPath, (int)desc.Width, (int)desc.Height, 3, rgb.data(), (int)desc.Width * 3, &strError, text ) )
    {
        g_strJudgeMessage = os::FromUtf8( strError );
        g_bJudgeMessageIsError = true;
        return L"";
    }
    g_strJudgeMessage = L"saved " + os::FromUtf8( strPath );
    g_bJudgeMessageIsError = false;
    return os::FromUtf8( strPath );
}

void SaveSnapshotIfAsked( IDirect3DDevice9* pd3dDevice )
{
    if( !g_bSnapshotAsked )
        return;
    g_bSnapshotAsked = false;
    SaveSnapshot( pd3dDevice );
}
