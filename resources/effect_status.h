// What the user interface and the effect reload share, kept apart from the
// reload itself so the panels and the text need nothing else of resources/:
// a reload asked for with F5, and the error lines of the last failed compile.
#pragma once

#include <string>
#include <vector>

// F5: compile the effect file again before the next frame, changed or not.
void RequestEffectReload();
// True once after each request (the reload takes it).
bool TakeEffectReloadRequest();

// The messages of the last failed compile, at most a few lines (see
// resources/effect_reload.h); empty while the file compiles.
const std::vector<std::wstring>& GetEffectErrorLines();
void SetEffectErrorLines( std::vector<std::wstring> lines );
