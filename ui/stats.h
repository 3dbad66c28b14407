// The statistics text: frame statistics and device statistics in yellow and
// the frame rate in white, at the upper left of the back buffer.
#pragma once

void RenderText();
