// Threshold: white where the luma reaches THRESHOLD percent, black elsewhere.
// The application may define THRESHOLD when it creates the effect.
#ifndef THRESHOLD
#define THRESHOLD 50
#endif

#if THRESHOLD < 0 || THRESHOLD > 100
#error THRESHOLD is a percentage: 0 to 100
#endif

#define LUMA(c) dot((c).rgb, float3(0.299, 0.587, 0.114))

texture SceneTexture;
sampler SceneSampler = sampler_state { Texture = <SceneTexture>; MinFilter = Point; MagFilter = Point; };

float4 ThresholdPS(float2 uv : TEXCOORD0) : COLOR0
{
    float l = LUMA(tex2D(SceneSampler, uv));
    return float4(step(THRESHOLD / 100.0, l).xxx, 1);
}

technique Threshold { pass { PixelShader = compile ps_2_0 ThresholdPS(); } }
