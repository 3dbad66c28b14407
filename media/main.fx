//-----------------------------------------------------------------------------
// main.fx: the shaders of the bilateral-filter demo.
//
// TechScene   draws the textured meshes, lit by one fixed directional light
//             from the mesh normal (half ambient, half diffuse).
// TechGaussX  the horizontal half of the bilateral filter.
// TechGaussY  the vertical half; run after TechGaussX on its result.
// TechFinal   shows the unfiltered scene (RenderTargetTexture) left of the
//             vertical centre line, the filtered image (MeshTexture) right of
//             it, with a thin light divider on the line.
//
// The filter. For the centre texel c at texture coordinate t and the eight
// taps s(i,+) = tex(t + d*bias[i]) and s(i,-) = tex(t - d*bias[i]) (i = 0..3,
// d = (1,0) for TechGaussX with bias = hBias, d = (0,1) for TechGaussY with
// bias = vBias), each tap gets the weight
//
//     w(i,+-) = weight[i] * exp(coeff_l * (L(s(i,+-)) - L(c))^2)
//
// where L(x) = 0.299 x.r + 0.587 x.g + 0.114 x.b is the Rec. 601 luminance,
// "weight" holds the spatial Gaussian weights and coeff_l = -0.5 / radius^2
// the luminance Gaussian (so taps across an edge count for little). The
// centre counts with weight 1, and the result is normalised:
//
//     out = (c + sum w(i,+-) s(i,+-)) / (1 + sum w(i,+-))
//
// The taps sit between two texels (offsets 1.5, 3.5, 5.5, 7.5 texels) and are
// read with linear filtering, so each one averages two texels; the sampler
// clamps at the image border. All four channels are filtered alike.
//-----------------------------------------------------------------------------

float4x4 mWorld;                // world matrix of the mesh being drawn
float4x4 mWorldViewProjection;  // world * view * projection

texture MeshTexture;            // the mesh's texture, or the filter pass input
texture RenderTargetTexture;    // the unfiltered scene

float4 weight;                  // spatial weights of the four taps (0 to 2 each)
float4 hBias;                   // horizontal tap offsets in texture units
float4 vBias;                   // vertical tap offsets in texture units
float coeff_l;                  // luminance factor, -0.5 / radius^2 (down to -5000)

sampler MeshSampler = sampler_state
{
    Texture = <MeshTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};

sampler FilterSampler = sampler_state
{
    Texture = <MeshTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler SceneSampler = sampler_state
{
    Texture = <RenderTargetTexture>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

static const float3 LightDirection = normalize(float3(0.4, 0.8, -0.45));  // towards the light
static const float Ambient = 0.5;
static const float3 Luminance = float3(0.299, 0.587, 0.114);
static const float Log2E = 1.44269504;

//-----------------------------------------------------------------------------
// TechScene
//-----------------------------------------------------------------------------
struct SceneVertex
{
    float4 Position : POSITION;
    float2 TexCoord : TEXCOORD0;
    float Light     : TEXCOORD1;
};

SceneVertex SceneVS(float3 position : POSITION, float3 normal : NORMAL, float2 texCoord : TEXCOORD0)
{
    SceneVertex o;
    o.Position = mul(float4(position, 1.0), mWorldViewProjection);
    float3 n = normalize(mul(normal, (float3x3)mWorld));
    o.Light = Ambient + (1.0 - Ambient) * saturate(dot(n, LightDirection));
    o.TexCoord = texCoord;
    return o;
}

float4 ScenePS(float2 texCoord : TEXCOORD0, float light : TEXCOORD1) : COLOR0
{
    float4 colour = tex2D(MeshSampler, texCoord);
    return float4(colour.rgb * light, 1.0);
}

//-----------------------------------------------------------------------------
// TechGaussX / TechGaussY
//-----------------------------------------------------------------------------
// Written four taps to a vector (the weights of the four taps on one side of
// the centre in one float4), one side after the other so that the taps of one
// side only are held at a time, and with exp(x) as exp2(x * log2(e)), the
// factor folded into coeff_l once: a pass fits ps_2_0 as the source reads.
float4 Tap(float2 t, float2 axis, float offset)
{
    return tex2D(FilterSampler, t + axis * offset);
}

// Weights of four taps: weight[i] * exp(coeff_l * (L(tap i) - L(c))^2).
float4 TapWeights(float4 a, float4 b, float4 c, float4 d, float centreLum, float k)
{
    float4 diff = float4(dot(a.rgb, Luminance), dot(b.rgb, Luminance), dot(c.rgb, Luminance),
                         dot(d.rgb, Luminance)) - centreLum;
    return weight * exp2(k * diff * diff);
}

float4 Bilateral(float2 t, float2 axis, float4 bias)
{
    float4 centre = tex2D(FilterSampler, t);
    float centreLum = dot(centre.rgb, Luminance);
    float k = coeff_l * Log2E;

    float4 p0 = Tap(t, axis, bias.x), p1 = Tap(t, axis, bias.y), p2 = Tap(t, axis, bias.z), p3 = Tap(t, axis, bias.w);
    float4 wPlus = TapWeights(p0, p1, p2, p3, centreLum, k);
    float4 sum = centre + wPlus.x * p0 + wPlus.y * p1 + wPlus.z * p2 + wPlus.w * p3;

    float4 m0 = Tap(t, axis, -bias.x), m1 = Tap(t, axis, -bias.y), m2 = Tap(t, axis, -bias.z), m3 = Tap(t, axis, -bias.w);
    float4 wMinus = TapWeights(m0, m1, m2, m3, centreLum, k);
    sum += wMinus.x * m0 + wMinus.y * m1 + wMinus.z * m2 + wMinus.w * m3;

    float total = 1.0 + dot(wPlus + wMinus, float4(1.0, 1.0, 1.0, 1.0));
    return sum / total;
}

float4 GaussXPS(float2 t : TEXCOORD0) : COLOR0
{
    return Bilateral(t, float2(1.0, 0.0), hBias);
}

float4 GaussYPS(float2 t : TEXCOORD0) : COLOR0
{
    return Bilateral(t, float2(0.0, 1.0), vBias);
}

//-----------------------------------------------------------------------------
// TechFinal
//-----------------------------------------------------------------------------
static const float DividerHalfWidth = 0.00125;   // in u: 2 pixels on an 800-pixel back buffer
static const float4 DividerColour = float4(0.9, 0.9, 0.9, 1.0);

sampler FinalSampler = sampler_state
{
    Texture = <MeshTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 FinalPS(float2 t : TEXCOORD0) : COLOR0
{
    float4 unfiltered = tex2D(SceneSampler, t);
    float4 filtered = tex2D(FinalSampler, t);
    float4 colour = t.x < 0.5 ? unfiltered : filtered;
    colour = abs(t.x - 0.5) < DividerHalfWidth ? DividerColour : colour;
    return float4(colour.rgb, 1.0);
}

//-----------------------------------------------------------------------------
// Techniques
//-----------------------------------------------------------------------------
technique TechScene
{
    pass P0
    {
        VertexShader = compile vs_2_0 SceneVS();
        PixelShader = compile ps_2_0 ScenePS();
        ZEnable = true;
        ZWriteEnable = true;
        CullMode = CCW;
        AlphaBlendEnable = false;
    }
}

technique TechGaussX
{
    pass P0
    {
        PixelShader = compile ps_2_0 GaussXPS();
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
    }
}

technique TechGaussY
{
    pass P0
    {
        PixelShader = compile ps_2_0 GaussYPS();
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
    }
}

technique TechFinal
{
    pass P0
    {
        PixelShader = compile ps_2_0 FinalPS();
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
    }
}
