// Modes: one of three pixel shaders, chosen by the integer parameter Mode when
// the pass begins: 0 the source, 1 its channels swapped, 2 its negative.
#include "common.fxh"

int Mode < string UIName = "mode"; int UIMin = 0; int UIMax = 2; > = 0;

float4 ModePS(float2 uv : TEXCOORD0, uniform int mode) : COLOR0
{
    float4 c = tex2D(SceneSampler, uv);
    [branch]
    if (mode == 1)
        return float4(c.bgr, c.a);
    if (mode == 2)
        return float4(1 - c.rgb, c.a);
    return c;
}

PixelShader ModeShaders[3] =
{
    compile ps_2_0 ModePS(0),
    compile ps_2_0 ModePS(1),
    compile ps_2_0 ModePS(2),
};

technique Modes { pass { PixelShader = (ModeShaders[Mode]); } }
