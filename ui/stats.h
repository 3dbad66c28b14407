// The statistics text: frame statistics and device statistics in yellow and
// the frame rate in white, at the upper left of the back buffer.
#pragma once

void RenderText();

// The first errors of an effect file whose reload failed, in red below the
// statistics; draws nothing while the file compiles.
void RenderEffectErrors();
