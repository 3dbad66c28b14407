// Vignette: the image darkens towards the corners, smoothly between two radii.
texture SceneTexture;
sampler2D SceneSampler = sampler_state { Texture = <SceneTexture>; MinFilter = Point; MagFilter = Point; };

float2 Center < string UIName = "centre"; > = { 0.5, 0.5 };
float Inner = 0.25;
float Outer = 0.70;

float4 VignettePS(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = tex2D(SceneSampler, uv);
    float d = length(uv - Center);
    float shade = 1.0 - smoothstep(Inner, Outer, d);
    [flatten]
    if (d > Outer)
        shade = 0;
    return float4(c.rgb * shade, c.a);
}

technique Vignette { pass { VertexShader = NULL; PixelShader = compile ps_2_0 VignettePS(); } }
