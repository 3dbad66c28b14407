// Tinted: the luma times a colour; the sampler comes from an included file
// (included twice: its guard keeps the second time empty).
#include "common.fxh"
#include "common.fxh"

float4 Tint : register(c0) = { 0.2, 0.6, 1.0, 1.0 };

float4 TintPS(float2 uv : TEXCOORD0) : COLOR0
{
    float g = dot(tex2D(SceneSampler, uv).rgb, LUMA_WEIGHTS);
    return float4(g * Tint.rgb, 1);
}

technique Tinted { pass { PixelShader = compile ps_2_0 TintPS(); } }
