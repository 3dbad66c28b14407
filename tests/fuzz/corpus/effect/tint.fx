texture Tex;
sampler S = sampler_state { Texture = <Tex>; MinFilter = Linear; MagFilter = Linear; };
float4 Tint = {1, 0.5, 0.25, 1};
float4x4 World;
struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VsOut Vs(float4 pos : POSITION, float2 uv : TEXCOORD0) { VsOut o; o.pos = mul(pos, World); o.uv = uv; return o; }
float4 Ps(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(S, uv) * Tint + float4(uv, 0, 0); }
technique T { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); ZEnable = false; } }
