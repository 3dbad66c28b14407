// Grey scale: Rec. 601 luma of the source image.
// Upper-case effect keywords and state values, an unnamed pass, annotations.
texture SceneTexture < string UIName = "Source"; >;

sampler2D SceneSampler = sampler_state
{
    Texture = <SceneTexture>;
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

float4 GreyPS(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(SceneSampler, uv);
    float g = dot(c.rgb, float3(0.299, 0.587, 0.114));
    return float4(g, g, g, c.a);
}

TECHNIQUE Grey < string Description = "grey scale"; >
{
    PASS
    {
        ZENABLE = FALSE;
        CULLMODE = NONE;
        VERTEXSHADER = NULL;
        PIXELSHADER = COMPILE ps_2_0 GreyPS();
    }
}
