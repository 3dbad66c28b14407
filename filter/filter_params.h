// The filter's parameters: spatial weights, tap offsets and the luminance
// coefficient, computed from the two radii and sent to the effect.
#pragma once

void SetGaussWeights( float r );
void SetFilterParameters();
