// The reload request and the error lines: two file-scope values.
#include "resources/effect_status.h"

namespace
{
bool s_bReloadRequested = false;
std::vector<std::wstring> s_aErrorLines;
} // namespace

void RequestEffectReload()
{
    s_bReloadRequested = true;
}

bool TakeEffectReloadRequest()
{
    const bool requested = s_bReloadRequested;
    s_bReloadRequested = false;
    return requested;
}

const std::vector<std::wstring>& GetEffectErrorLines()
{
    return s_aErrorLines;
}

void SetEffectErrorLines( std::vector<std::wstring> lines )
{
    s_aErrorLines = std::move( lines );
}
