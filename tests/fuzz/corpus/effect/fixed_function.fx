float Amount = 0.5;
float4 Ps(float2 uv : TEXCOORD0) : COLOR0 { float v = uv.x > Amount ? 1 : 0; return float4(v, uv.y, 0, 1); }
technique A { pass { PixelShader = compile ps_2_0 Ps(); AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
technique B { pass { CullMode = None; FillMode = Wireframe; } }
