// SetGaussWeights and SetFilterParameters: the four values that steer the two
// filter passes, sent to the effect by parameter name at every device reset and
// whenever a radius slider moves (never per frame).
#include "filter/filter_params.h"

#include <cmath>

#include "app/globals.h"

// Spatial weights of the four taps at distances 1.5, 3.5, 5.5 and 7.5 texels:
// 2 * exp(-d^2 / (2 r^2)), not normalised (the shader divides by its own sum).
void SetGaussWeights( float r )
{
    const float r2 = r * r;
    float weight[4];
    for( int i = 0; i < 4; i++ )
    {
        const float d = 2.0f * i + 1.5f;
        const float x = d * d * ( -0.5f ) / r2;
        const float e = (float)exp( (double)x );
        weight[i] = 2.0f * e;
    }

    if( g_pEffect != NULL )
    {
        D3DXVECTOR4 vWeight( weight[0], weight[1], weight[2], weight[3] );
        g_pEffect->SetVector( "weight", &vWeight );
    }
}

// Sends "weight", "vBias", "hBias" and "coeff_l", in that order. The offsets
// are the tap distances over the fixed 512-texel edge of the filter targets.
void SetFilterParameters()
{
    SetGaussWeights( g_fRadiusX );

    D3DXVECTOR4 vBias( 1.5f / 512, 3.5f / 512, 5.5f / 512, 7.5f / 512 );
    D3DXVECTOR4 hBias( 1.5f / 512, 3.5f / 512, 5.5f / 512, 7.5f / 512 );
    if( g_pEffect == NULL )
        return;

    g_pEffect->SetVector( "vBias", &vBias );
    g_pEffect->SetVector( "hBias", &hBias );
    const float coeff_l = -0.5f / ( g_fRadiusLum * g_fRadiusLum );
    g_pEffect->SetFloat( "coeff_l", coeff_l );
}
