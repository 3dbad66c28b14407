// Box blur: the mean of the 3 x 3 texels around each pixel. The sampler has no
// sampler_state: the application binds the texture to stage 0 itself.
float2 TexelSize < string UIName = "1 / image size"; > = { 1.0 / 32.0, 1.0 / 32.0 };

sampler2D Source : register(s0);

float4 BoxPS(float2 uv : TEXCOORD0) : COLOR0
{
    float4 sum = 0;
    [unroll]
    for (int y = -1; y <= 1; y++)
    {
        [unroll(3)]
        for (int x = -1; x <= 1; x++)
            sum += tex2D(Source, uv + float2(x, y) * TexelSize);
    }
    return sum / 9.0;
}

technique Box
{
    pass P0
    {
        MinFilter[0] = Point;
        MagFilter[0] = Point;
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
        PixelShader = compile ps_2_0 BoxPS();
    }
}
