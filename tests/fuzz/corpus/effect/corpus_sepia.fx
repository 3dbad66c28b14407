// Sepia: the luma tinted brown, mixed with the source by an amount fixed when
// the shader is compiled (a uniform argument). The tone sits in a register
// of its own choosing.
texture SceneTexture;
float3 Tone : register(c3) < string UIWidget = "color"; > = { 1.07, 0.74, 0.43 };

sampler SceneSampler = sampler_state
{
    texture = (SceneTexture);
    minfilter = point;
    magfilter = point;
    addressu = clamp;
    addressv = clamp;
};

float4 SepiaPS(float2 uv : TEXCOORD0, uniform float amount) : COLOR0
{
    float4 c = tex2D(SceneSampler, uv);
    float g = dot(c.rgb, float3(0.299, 0.587, 0.114));
    float3 sepia = saturate(g * Tone);
    return float4(lerp(c.rgb, sepia, amount), 1);
}

Technique Sepia
{
    Pass Strong { VertexShader = null; PixelShader = compile ps_2_0 SepiaPS(0.75); }
}
