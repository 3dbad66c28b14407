// Hot reload of the effect file: the watches, the compile with its checks,
// the swap, the last good texts a new device falls back on, and the error
// lines the frame draws. Every compile here is the one OnCreateDevice makes
// (same flags); its messages also go to the debugger output, as the effect
// library writes them there.
#include "resources/effect_reload.h"

#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <sstream>

#include "app/globals.h"
#include "platform/os/file_watch.h"
#include "platform/os/files.h"

namespace
{

// What the program uses of the effect: the techniques it runs, the
// parameters it sets, and of those the two that must hold textures.
const char* const kTechniques[] = { "TechScene", "TechGaussX", "TechGaussY", "TechFinal" };
const char* const kParameters[] = { "mWorld", "mWorldViewProjection", "MeshTexture", "RenderTargetTexture",
                                    "weight", "hBias", "vBias", "coeff_l" };
const char* const kTextures[] = { "MeshTexture", "RenderTargetTexture" };

// The effect library refuses larger files; reading stops here too.
constexpr std::size_t kMaxEffectFileBytes = 32u << 20;

// The flags OnCreateDevice compiles the effect with.
constexpr DWORD kEffectFlags = D3DXFX_NOT_CLONEABLE;

// A file the effect includes, by the name the compile resolved it to.
struct IncludeWatch
{
    std::string name;
    std::unique_ptr<os::FileWatch> watch;
};

struct EffectFileState
{
    std::wstring path;                    // as OnCreateDevice found it
    std::unique_ptr<os::FileWatch> watch; // on that path
    // On the files the last good texts include, one per file.
    std::vector<IncludeWatch> includeWatches;
    // The file and its includes as they last compiled; empty before the first compile.
    d3dx::EffectSources lastGood;
    HRESULT ( *resetEffectState )() = NULL; // the device callbacks' share of a reset for an effect
};

EffectFileState& State()
{
    static EffectFileState s;
    return s;
}

std::string Utf8( const std::wstring& text )
{
    return os::ToUtf8( text );
}

// The whole file; false with `why` when it is no regular file or cannot be read
// (opened without blocking, so a FIFO in its place does not stop the frame).
bool ReadEffectFile( const std::wstring& path, std::string* text, std::string* why )
{
    const os::FileError error = os::ReadRegularFile( os::ToUtf8( path ), kMaxEffectFileBytes, text );
    if( error )
    {
        *why = error.kind == os::FileError::Kind::TooLarge ? "the file is too large to be an effect"
                                                           : os::FileErrorText( error );
        return false;
    }
    return true;
}

// Keeps the first messages, errors before warnings, one per line; a note,
// when given, is the last line.
void SetErrors( const std::string& messages, const wchar_t* note = NULL )
{
    std::vector<std::string> errors, others;
    std::istringstream in( messages );
    std::string line;
    while( std::getline( in, line ) )
    {
        if( line.empty() )
            continue;
        ( line.find( ": error" ) != std::string::npos ? errors : others ).push_back( line );
    }
    errors.insert( errors.end(), others.begin(), others.end() );
    if( errors.empty() )
        errors.push_back( "the effect did not compile" );

    const size_t room = note != NULL ? kMaxEffectErrorLines - 1 : kMaxEffectErrorLines;
    std::vector<std::wstring> lines;
    for( size_t i = 0; i < errors.size() && i < room; i++ )
        lines.push_back( os::FromUtf8( errors[i] ) );
    if( errors.size() > room )
    {
        const size_t more = errors.size() - ( room - 1 );
        lines.back() = L"... and " + std::to_wstring( more ) + L" more";
    }
    if( note != NULL )
        lines.push_back( note );
    SetEffectErrorLines( std::move( lines ) );
}

// The file's message for a name the program needs and the effect lacks.
std::string Lacks( const char* what, const char* name )
{
    return Utf8( State().path ) + ": error: the effect has no " + what + " \"" + name +
           "\", which the program uses\n";
}

// Empty when the effect has everything the program uses, else why not.
std::string MissingNames( ID3DXEffect* pEffect )
{
    std::string why;
    for( const char* name : kTechniques )
        if( pEffect->GetTechniqueByName( name ) == NULL )
            why += Lacks( "technique", name );
    for( const char* name : kParameters )
        if( pEffect->GetParameterByName( NULL, name ) == NULL )
            why += Lacks( "parameter", name );
    for( const char* name : kTextures )
    {
        D3DXPARAMETER_DESC desc = {};
        D3DXHANDLE h = pEffect->GetParameterByName( NULL, name );
        if( h != NULL && SUCCEEDED( pEffect->GetParameterDesc( h, &desc ) ) &&
            ( desc.Type < D3DXPT_TEXTURE || desc.Type > D3DXPT_TEXTURECUBE ) )
            why += Utf8( State().path ) + ": error: the parameter \"" + name +
                   "\" is not a texture, which the program needs it to be\n";
    }
    return why;
}

// Compiles the file as OnCreateDevice does and checks it. Null, with the
// messages that say why in `why`, when it fails.
ID3DXEffect* CompileChecked( IDirect3DDevice9* pd3dDevice, std::string* why )
{
    EffectFileState& s = State();
    std::string text, reason;
    if( !ReadEffectFile( s.path, &text, &reason ) )
    {
        *why = Utf8( s.path ) + ": error: " + reason + "\n";
        OutputDebugStringA( why->c_str() );
        return NULL;
    }
    ID3DXEffect* pEffect = NULL;
    LPD3DXBUFFER pErrors = NULL;
    const HRESULT hr =
        D3DXCreateEffectFromFile( pd3dDevice, s.path.c_str(), NULL, NULL, kEffectFlags, NULL, &pEffect, &pErrors );
    why->clear();
    if( pErrors )
    {
        *why = static_cast<const char*>( pErrors->GetBufferPointer() );
        pErrors->Release();
    }
    if( FAILED( hr ) )
        return NULL;
    *why = MissingNames( pEffect );
    if( !why->empty() )
    {
        OutputDebugStringA( why->c_str() );
        pEffect->Release();
        return NULL;
    }
    return pEffect;
}

// True when the file or a file it includes was saved since the last call;
// every watch is asked, so none keeps a stale change.
bool AnyFileSaved()
{
    EffectFileState& s = State();
    bool saved = s.watch->Changed();
    for( IncludeWatch& include : s.includeWatches )
        saved = include.watch->Changed() || saved;
    return saved;
}

// The texts of `pEffect` become the last good ones; the files they include
// are watched (a watch already on such a file is kept with what it saw).
void KeepAsLastGood( ID3DXEffect* pEffect )
{
    EffectFileState& s = State();
    d3dx::EffectSources sources;
    if( !d3dx::GetEffectSources( pEffect, &sources ) || sources.empty() )
        return;
    std::vector<IncludeWatch> watches;
    for( size_t i = 1; i < sources.size(); i++ )
    {
        IncludeWatch include{ sources[i].name, NULL };
        for( IncludeWatch& old : s.includeWatches )
            if( old.watch && old.name == include.name )
                include.watch = std::move( old.watch );
        if( !include.watch )
            include.watch = std::make_unique<os::FileWatch>( include.name );
        watches.push_back( std::move( include ) );
    }
    s.includeWatches = std::move( watches );
    s.lastGood = std::move( sources );
}

// The effect file as OnCreateDevice would find it now, without a report:
// the -fx path, or what the media search finds (empty when it finds nothing).
std::wstring FindEffectFileQuietly()
{
    if( const WCHAR* option = dxut::EffectFileOption() )
        return option;
    WCHAR str[MAX_PATH];
    if( FAILED( DXUTFindDXSDKMediaFileCch( str, MAX_PATH, TEXT("main.fx") ) ) )
        return std::wstring();
    return str;
}

} // namespace

HRESULT GetEffectFileFromOption( WCHAR* strDestPath, int cchDest )
{
    const WCHAR* path = dxut::EffectFileOption();
    if( path == NULL || strDestPath == NULL || cchDest < 1 )
        return E_INVALIDARG;
    std::error_code ec;
    const std::filesystem::path p( path );
    const char* why = NULL;
    HRESULT hr = E_INVALIDARG;
    if( std::wcslen( path ) >= static_cast<size_t>( cchDest ) )
        why = "the path is too long";
    else if( !std::filesystem::exists( p, ec ) )
    {
        why = "no such file";
        hr = D3DERR_NOTFOUND;
    }
    else if( !std::filesystem::is_regular_file( p, ec ) )
        why = "not a regular file";
    if( why != NULL )
    {
        const std::string line = "-fx:" + Utf8( path ) + ": error: " + why + "\n";
        OutputDebugStringA( line.c_str() );
        return hr;
    }
    std::wcscpy( strDestPath, path );
    return S_OK;
}

void WatchEffectFile( const WCHAR* path, HRESULT ( *pfnResetEffectState )() )
{
    EffectFileState& s = State();
    s.resetEffectState = pfnResetEffectState;
    if( s.path != path || !s.watch )
    {
        s.path = path;
        s.watch = std::make_unique<os::FileWatch>( Utf8( s.path ) );
        s.includeWatches.clear();
        s.lastGood.clear();
        SetEffectErrorLines( {} );
        TakeEffectReloadRequest();
    }
    // Saves before this point are in what is compiled now.
    AnyFileSaved();
}

bool CreateEffectForNewDevice( IDirect3DDevice9* pd3dDevice, ID3DXEffect** ppEffect )
{
    EffectFileState& s = State();
    if( s.lastGood.empty() || !s.watch )
        return false;
    const std::wstring found = FindEffectFileQuietly();
    if( !found.empty() && found != s.path )
        return false;
    // Saves before this point are in what is compiled now.
    AnyFileSaved();
    std::string why;
    ID3DXEffect* pEffect = CompileChecked( pd3dDevice, &why );
    if( pEffect != NULL )
    {
        KeepAsLastGood( pEffect );
        SetEffectErrorLines( {} );
        *ppEffect = pEffect;
        return true;
    }
    // The file cannot be used now: the device gets what ran before, and the
    // reason stays on the screen.
    if( FAILED( d3dx::CreateEffectFromSources( pd3dDevice, s.lastGood, kEffectFlags, &pEffect, NULL ) ) )
        return false;
    SetErrors( why, kLastGoodEffectLine );
    OutputDebugStringA( ( Utf8( s.path ) + ": " + Utf8( kLastGoodEffectLine ) + "\n" ).c_str() );
    *ppEffect = pEffect;
    return true;
}

void EffectFileCompiled( ID3DXEffect* pEffect )
{
    KeepAsLastGood( pEffect );
    SetEffectErrorLines( {} );
}

void ReloadEffectIfChanged()
{
    EffectFileState& s = State();
    if( !s.watch || s.resetEffectState == NULL )
        return;
    const bool requested = TakeEffectReloadRequest();
    const bool saved = AnyFileSaved();
    if( !saved && !requested )
        return;
    // Only a device in its ready state has the scene texture to bind; the
    // reload waits for it.
    if( g_pEffect == NULL || g_pRT_FullScreen == NULL )
    {
        RequestEffectReload();
        return;
    }

    IDirect3DDevice9* pd3dDevice = NULL;
    if( FAILED( g_pEffect->GetDevice( &pd3dDevice ) ) )
        return;
    std::string why;
    ID3DXEffect* pNew = CompileChecked( pd3dDevice, &why );
    pd3dDevice->Release();
    if( pNew == NULL )
    {
        SetErrors( why );
        return;
    }

    // The new effect gets what a reset gives one; should that fail, the old
    // one is put back with its own handles.
    ID3DXEffect* pOld = g_pEffect;
    g_pEffect = pNew;
    HRESULT hr = g_pEffect->OnResetDevice();
    if( SUCCEEDED( hr ) )
        hr = s.resetEffectState();
    if( FAILED( hr ) )
    {
        g_pEffect = pOld;
        s.resetEffectState();
        pNew->Release();
        SetErrors( Utf8( s.path ) + ": error: the new effect refused the values a device reset sets\n" );
        return;
    }
    pOld->Release();
    KeepAsLastGood( pNew );
    SetEffectErrorLines( {} );
    OutputDebugStringA( ( Utf8( s.path ) + ": effect reloaded\n" ).c_str() );
}
