//-----------------------------------------------------------------------------
// judge.fx: how far the separable filter of main.fx is from the full 2D
// bilateral filter it approximates, and the views that show it.
//
// TechTruthRows     the full 2D bilateral filter of the scene target, one pass
//                   per row offset dy = -8..8, each adding its weighted colours
//                   and weights to a float target (additive blending).
// TechTruthResolve  divides the sums by the weights: the 2D ground truth.
// TechSplit         the split view with the divider at SplitU.
// TechShow          one texture (ShowTexture) on the whole back buffer.
// TechHeat          heat map of |separable - 2D| (largest of r, g, b).
// TechLegend        the heat map's colours from 0 (left) to ErrorScale (right).
// TechErrorBlocks   squared and largest error over 4 x 4 blocks of texels.
// TechReduce        means of the squared errors and the largest error over 4 x 4.
// TechImage         a user's picture drawn into the scene target (alpha 1).
//
// The 2D filter. The separable passes read taps between two texels with
// linear filtering, so along one axis texel k away from the centre has the
// spatial weight s(0) = 1 and s(k) = weight[(|k| - 1) / 2] / 2 for k = 1..8.
// The 2D filter gives texel (dx, dy) the product s(dx) s(dy) and, unlike the
// separable passes, its own luminance weight against the centre texel:
//
//     w = s(dx) s(dy) exp(coeff_l (L(p) - L(c))^2)
//     out = sum w p / sum w       over the 17 x 17 window, clamped at the border
//
// Every pass stays within ps_3_0's limits (512 instruction slots, 32
// temporaries); the shaders have no flow control, the loops are unrolled.
//-----------------------------------------------------------------------------

float4 weight;                  // the spatial weights main.fx gets
float coeff_l;                  // the luminance factor main.fx gets

texture SceneTexture;           // the unfiltered scene target
texture FilteredTexture;        // the separable result
texture TruthTexture;           // the 2D result
texture SumTexture;             // TechTruthRows' sums
texture ShowTexture;            // what TechShow draws
texture ReduceTexture;          // the input of TechReduce
texture ImageTexture;           // a user's picture

float SplitU = 0.5;             // divider of TechSplit, in u
float ErrorScale = 0.0627451;   // error drawn at full heat: 16/255
float2 ReduceTexel;             // 1 / size of the input of a reduction pass

static const float Texel = 1.0 / 512.0;
static const float3 Luminance = float3(0.299, 0.587, 0.114);
static const float DividerHalfWidth = 0.00125;
static const float4 DividerColour = float4(0.9, 0.9, 0.9, 1.0);

sampler ScenePoint = sampler_state
{
    Texture = <SceneTexture>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler FilteredLinear = sampler_state
{
    Texture = <FilteredTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler FilteredPoint = sampler_state
{
    Texture = <FilteredTexture>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler TruthLinear = sampler_state
{
    Texture = <TruthTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler TruthPoint = sampler_state
{
    Texture = <TruthTexture>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler SumPoint = sampler_state
{
    Texture = <SumTexture>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler ShowLinear = sampler_state
{
    Texture = <ShowTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler ReducePoint = sampler_state
{
    Texture = <ReduceTexture>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler ImageLinear = sampler_state
{
    Texture = <ImageTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Clamp;
    AddressV = Clamp;
};

//-----------------------------------------------------------------------------
// TechTruthRows / TechTruthResolve
//-----------------------------------------------------------------------------
// s(k) of the header; k is a constant of the unrolled loops.
float Spatial(int k)
{
    int a = abs(k);
    return a == 0 ? 1.0 : 0.5 * weight[(a - 1) / 2];
}

float4 TruthRowPS(float2 t : TEXCOORD0, uniform int dy) : COLOR0
{
    float centreLum = dot(tex2D(ScenePoint, t).rgb, Luminance);
    float sy = Spatial(dy);
    float4 sum = 0;
    for (int dx = -8; dx <= 8; dx++)
    {
        float3 p = tex2D(ScenePoint, t + float2(dx, dy) * Texel).rgb;
        float d = dot(p, Luminance) - centreLum;
        float w = sy * Spatial(dx) * exp(coeff_l * d * d);
        sum += w * float4(p, 1.0);
    }
    return sum;
}

float4 TruthResolvePS(float2 t : TEXCOORD0) : COLOR0
{
    float4 s = tex2D(SumPoint, t);
    return float4(s.rgb / s.a, 1.0);
}

//-----------------------------------------------------------------------------
// Views on the back buffer
//-----------------------------------------------------------------------------
float4 SplitPS(float2 t : TEXCOORD0) : COLOR0
{
    float4 unfiltered = tex2D(ScenePoint, t);
    float4 filtered = tex2D(FilteredLinear, t);
    float4 colour = t.x < SplitU ? unfiltered : filtered;
    colour = abs(t.x - SplitU) < DividerHalfWidth ? DividerColour : colour;
    return float4(colour.rgb, 1.0);
}

float4 ShowPS(float2 t : TEXCOORD0) : COLOR0
{
    return float4(tex2D(ShowLinear, t).rgb, 1.0);
}

// Black, red, yellow, white as e goes from 0 to 1.
float3 Heat(float e)
{
    return saturate(float3(3.0 * e, 3.0 * e - 1.0, 3.0 * e - 2.0));
}

float4 HeatPS(float2 t : TEXCOORD0) : COLOR0
{
    float3 d = abs(tex2D(FilteredLinear, t).rgb - tex2D(TruthLinear, t).rgb);
    float e = max(max(d.r, d.g), d.b);
    return float4(Heat(e / ErrorScale), 1.0);
}

float4 LegendPS(float2 t : TEXCOORD0) : COLOR0
{
    return float4(Heat(t.x), 1.0);
}

//-----------------------------------------------------------------------------
// The readout's reduction: x the mean of the squared errors over r, g and b,
// y the largest error of one channel.
//-----------------------------------------------------------------------------
float4 ErrorBlocksPS(float2 t : TEXCOORD0) : COLOR0
{
    float squares = 0;
    float largest = 0;
    for (int j = 0; j < 4; j++)
    {
        for (int i = 0; i < 4; i++)
        {
            float2 at = t + float2(i - 1.5, j - 1.5) * Texel;
            float3 d = tex2D(FilteredPoint, at).rgb - tex2D(TruthPoint, at).rgb;
            squares += dot(d, d);
            float3 a = abs(d);
            largest = max(largest, max(max(a.r, a.g), a.b));
        }
    }
    return float4(squares / 48.0, largest, 0.0, 1.0);
}

float4 ReducePS(float2 t : TEXCOORD0) : COLOR0
{
    float mean = 0;
    float largest = 0;
    for (int j = 0; j < 4; j++)
    {
        for (int i = 0; i < 4; i++)
        {
            float2 v = tex2D(ReducePoint, t + float2(i - 1.5, j - 1.5) * ReduceTexel).xy;
            mean += v.x;
            largest = max(largest, v.y);
        }
    }
    return float4(mean / 16.0, largest, 0.0, 1.0);
}

//-----------------------------------------------------------------------------
// A user's picture
//-----------------------------------------------------------------------------
float4 ImagePS(float2 t : TEXCOORD0) : COLOR0
{
    return float4(tex2D(ImageLinear, t).rgb, 1.0);
}

//-----------------------------------------------------------------------------
// Techniques
//-----------------------------------------------------------------------------
// Every screen-space pass: no depth test or write, no culling.
technique TechTruthRows
{
    pass RowM8
    {
        PixelShader = compile ps_3_0 TruthRowPS(-8);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowM7
    {
        PixelShader = compile ps_3_0 TruthRowPS(-7);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowM6
    {
        PixelShader = compile ps_3_0 TruthRowPS(-6);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowM5
    {
        PixelShader = compile ps_3_0 TruthRowPS(-5);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowM4
    {
        PixelShader = compile ps_3_0 TruthRowPS(-4);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowM3
    {
        PixelShader = compile ps_3_0 TruthRowPS(-3);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowM2
    {
        PixelShader = compile ps_3_0 TruthRowPS(-2);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowM1
    {
        PixelShader = compile ps_3_0 TruthRowPS(-1);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowP0
    {
        PixelShader = compile ps_3_0 TruthRowPS(0);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowP1
    {
        PixelShader = compile ps_3_0 TruthRowPS(1);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowP2
    {
        PixelShader = compile ps_3_0 TruthRowPS(2);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowP3
    {
        PixelShader = compile ps_3_0 TruthRowPS(3);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowP4
    {
        PixelShader = compile ps_3_0 TruthRowPS(4);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowP5
    {
        PixelShader = compile ps_3_0 TruthRowPS(5);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowP6
    {
        PixelShader = compile ps_3_0 TruthRowPS(6);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowP7
    {
        PixelShader = compile ps_3_0 TruthRowPS(7);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
    pass RowP8
    {
        PixelShader = compile ps_3_0 TruthRowPS(8);
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        BlendOp = Add;
    }
}

technique TechTruthResolve
{
    pass P0
    {
        PixelShader = compile ps_3_0 TruthResolvePS();
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
    }
}

technique TechSplit
{
    pass P0
    {
        PixelShader = compile ps_3_0 SplitPS();
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
    }
}

technique TechShow
{
    pass P0
    {
        PixelShader = compile ps_3_0 ShowPS();
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
    }
}

technique TechHeat
{
    pass P0
    {
        PixelShader = compile ps_3_0 HeatPS();
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
    }
}

technique TechLegend
{
    pass P0
    {
        PixelShader = compile ps_3_0 LegendPS();
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
    }
}

technique TechErrorBlocks
{
    pass P0
    {
        PixelShader = compile ps_3_0 ErrorBlocksPS();
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
    }
}

technique TechReduce
{
    pass P0
    {
        PixelShader = compile ps_3_0 ReducePS();
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
    }
}

technique TechImage
{
    pass P0
    {
        PixelShader = compile ps_3_0 ImagePS();
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
    }
}
