// Shared by the corpus effects that include it: the source image's sampler
// and the luma weights.
#ifndef CORPUS_COMMON_FXH
#define CORPUS_COMMON_FXH

#define LUMA_WEIGHTS float3(0.299, 0.587, 0.114)

texture SceneTexture;
sampler2D SceneSampler = sampler_state
{
    Texture = <SceneTexture>;
    MinFilter = Point;
    MagFilter = Point;
    AddressU = Clamp;
    AddressV = Clamp;
};

#endif
