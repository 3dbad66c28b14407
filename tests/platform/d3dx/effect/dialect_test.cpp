// The effect dialect of files written for other engines: keywords and state
// values in any case, unnamed techniques and passes, annotations, register
// bindings, uniform arguments, arrays of compiled shaders, loop and branch
// attributes, and the ways samplers and textures are declared; and the
// mistakes among them, each at its place.
#include "effect_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace effect_test;
using d3d9::shader::EvalContext;
using d3d9::shader::Evaluate;

const char* kPS = "sampler S;\nfloat4 PS(float2 t : TEXCOORD0) : COLOR0 { return tex2D(S, t); }\n";

// The colour compiled shader `shader` gives at t = (0.25, 0.5), parameters at their defaults.
Vec4 Colour(const CompiledEffect& fx, int shader) {
    // An index of -1, which stands for a NULL shader, becomes a huge value in the cast, so at()
    // throws instead of reading outside the vector.
    const CompiledShader& sh = fx.shaders.at(static_cast<std::size_t>(shader));
    std::vector<Vec4> constants = DeviceConstants(sh, fx.defaults);
    // The evaluator gets one input register, the texture coordinate. A shader returning float4(k,
    // n, t) therefore ends in 0.25, 0.5.
    std::vector<Vec4> inputs = {{0.25f, 0.5f, 0, 0}};
    EvalContext ctx;
    ctx.constants = constants;
    ctx.inputs = inputs;
    return Evaluate(sh.program, ctx).colors[0];
}

// Looks through the shader's constants and then its samplers, and returns -1 when the shader lists
// the parameter in neither. A c register and an s register come back as the same plain number, so
// the caller has to know which kind the name is.
int DeviceRegisterOf(const CompiledEffect& fx, const CompiledShader& sh, const std::string& name) {
    for (const auto& b : sh.constants)
        if (fx.params[b.param].name == name)
            return b.deviceRegister;
    for (const auto& b : sh.samplers)
        if (fx.params[b.param].name == name)
            return b.samplerRegister;
    return -1;
}

TEST(EffectDialect, KeywordsAndStateValuesInAnyCase) {
    Compiled r =
        CompileText(std::string(kPS) +
                    "sampler U = SAMPLER_STATE { MINFILTER = LINEAR; AddressU = clamp; };\n"
                    "sampler V = sampler_state { MinFilter = Linear; ADDRESSU = Clamp; };\n"
                    "TECHNIQUE Upper { PASS P { CULLMODE = NONE; ZENABLE = FALSE; VERTEXSHADER = null; "
                    "PIXELSHADER = COMPILE ps_2_0 PS(); } }\n"
                    "Technique Mixed { Pass { VertexShader = Null; PixelShader = NULL; } }\n"
                    "technique9 Lower { pass { pixelshader = compile ps_2_0 PS(); } }\n");
    ASSERT_TRUE(r.fx) << r.messages;
    EXPECT_EQ(r.messages, "");
    ASSERT_EQ(r.fx->techniques.size(), 3u);
    EXPECT_EQ(r.fx->techniques[0].name, "Upper");
    EXPECT_EQ(r.fx->techniques[0].passes[0].name, "P");
    // Only CullMode and ZEnable count as states; the two shader assignments are kept apart from
    // them.
    EXPECT_EQ(r.fx->techniques[0].passes[0].states.size(), 2u);
    EXPECT_GE(r.fx->techniques[0].passes[0].pixelShader, 0);
    // NULL compiles to index -1, while a compiled shader has an index of 0 or more.
    EXPECT_EQ(r.fx->techniques[1].passes[0].pixelShader, -1);
    // The same compile expression in two techniques shares one compiled shader.
    EXPECT_EQ(r.fx->techniques[0].passes[0].pixelShader, r.fx->techniques[2].passes[0].pixelShader);
    const auto& u = r.fx->params[ParamIndex(*r.fx, "U")];
    const auto& v = r.fx->params[ParamIndex(*r.fx, "V")];
    EXPECT_EQ(u.samplerStates, v.samplerStates);
    // Guards the comparison above, which two empty lists would pass as well.
    EXPECT_EQ(u.samplerStates.size(), 2u);
}

TEST(EffectDialect, UnnamedTechniquesAndPassesAndAnnotationsEverywhere) {
    Compiled r =
        CompileText(std::string(kPS) +
                    "float Gain < string UIName = \"gain\"; float UIMin = 0; float UIMax = 4; > = 1;\n"
                    "texture Tex < string ResourceName = \"a.png\"; >;\n"
                    "technique < string Script = \"Technique=Technique?Main;\"; int Order = 2; >\n"
                    "{ pass < string Script = \"Draw=Buffer;\"; > { PixelShader = compile ps_2_0 PS(); }\n"
                    "  pass { } }\n");
    ASSERT_TRUE(r.fx) << r.messages;
    const auto& fx = *r.fx;
    EXPECT_EQ(fx.params[ParamIndex(fx, "Gain")].annotations.size(), 3u);
    EXPECT_EQ(fx.params[ParamIndex(fx, "Tex")].annotations.size(), 1u);
    ASSERT_EQ(fx.techniques.size(), 1u);
    // A missing name is stored as an empty string, for techniques and for passes.
    EXPECT_EQ(fx.techniques[0].name, "");
    EXPECT_EQ(fx.techniques[0].annotations.size(), 2u);
    ASSERT_EQ(fx.techniques[0].passes.size(), 2u);
    EXPECT_EQ(fx.techniques[0].passes[0].name, "");
    ASSERT_EQ(fx.techniques[0].passes[0].annotations.size(), 1u);
    // Annotations are themselves parameters: the pass holds indices into params, where the value
    // is found.
    EXPECT_EQ(fx.params[fx.techniques[0].passes[0].annotations[0]].stringValue, "Draw=Buffer;");
}

// Bound registers are set aside before the others are placed, whatever the order of declaration. B
// comes before M in the text, yet M keeps c0 to c3 and A keeps c5, so B, C and OnlyVs fill the
// gaps at c4, c6 and c7. Samplers are numbered separately in the same way.
TEST(EffectDialect, RegisterBindingsAreHonouredAndTheRestPlacedAroundThem) {
    Compiled r =
        CompileText("float4 A : register(c5);\nfloat4 B;\nfloat4x4 M : register(c0);\nfloat4 C;\n"
                    "float4 OnlyVs : register(vs, c9);\n"
                    "sampler S0 : register(s3);\nsampler S1;\nsampler S2 : register(ps, s0);\n"
                    "float4 PS(float2 t : TEXCOORD0) : COLOR0 {\n"
                    "  return A + B + M[1] + C + OnlyVs + tex2D(S0, t) + tex2D(S1, t) + tex2D(S2, t); }\n"
                    "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n");
    ASSERT_TRUE(r.fx) << r.messages;
    const auto& sh = r.fx->shaders.at(0);
    EXPECT_EQ(DeviceRegisterOf(*r.fx, sh, "M"), 0);
    EXPECT_EQ(DeviceRegisterOf(*r.fx, sh, "A"), 5);
    EXPECT_EQ(DeviceRegisterOf(*r.fx, sh, "B"), 4); // the first free register after M's four
    EXPECT_EQ(DeviceRegisterOf(*r.fx, sh, "C"), 6);
    EXPECT_EQ(DeviceRegisterOf(*r.fx, sh, "OnlyVs"), 7); // bound for vertex shaders only
    EXPECT_EQ(DeviceRegisterOf(*r.fx, sh, "S0"), 3);
    EXPECT_EQ(DeviceRegisterOf(*r.fx, sh, "S1"), 1); // s0 is reserved for S2
    EXPECT_EQ(DeviceRegisterOf(*r.fx, sh, "S2"), 0);
}

TEST(EffectDialect, UniformArgumentsAndShaderArraysPickTheirShaders) {
    Compiled r = CompileText(
        "int Mode = 1;\n"
        "float4 K(float2 t : TEXCOORD0, uniform float k, uniform int n) : COLOR0 { return float4(k, n, t); "
        "}\n"
        "PixelShader Shaders[3] = { compile ps_2_0 K(0.5, 1), compile ps_2_0 K(0.25, 2), NULL };\n"
        "PixelShader One = compile ps_2_0 K(4, 5);\n"
        "technique T {\n"
        "  pass Chosen { PixelShader = (Shaders[Mode]); }\n"
        "  pass Fixed { PixelShader = (Shaders[1]); }\n"
        "  pass Single { PixelShader = <One>; }\n"
        "  pass Direct { PixelShader = compile ps_2_0 K(3, 7); } }\n");
    ASSERT_TRUE(r.fx) << r.messages;
    const auto& passes = r.fx->techniques.at(0).passes;
    const auto& choice = passes[0].pixelChoice;
    // With a parameter as index the choice stays open: the pass records which parameter selects,
    // and the list of candidates.
    EXPECT_EQ(choice.selector, ParamIndex(*r.fx, "Mode"));
    ASSERT_EQ(choice.shaders.size(), 3u);
    // NULL keeps its place in the list as -1, so the positions after it do not shift.
    EXPECT_EQ(choice.shaders[2], -1);
    // The uniform arguments are built into the shader: K(0.5, 1) at t = (0.25, 0.5) returns (0.5,
    // 1, 0.25, 0.5).
    EXPECT_EQ(Colour(*r.fx, choice.shaders[0]), (Vec4{0.5f, 1, 0.25f, 0.5f}));
    EXPECT_EQ(Colour(*r.fx, choice.shaders[1]), (Vec4{0.25f, 2, 0.25f, 0.5f}));
    // A literal index is settled at compile time, so there is no selector and the pass names the
    // array's own shader, not a second copy.
    EXPECT_EQ(passes[1].pixelChoice.selector, -1);
    EXPECT_EQ(passes[1].pixelShader, choice.shaders[1]);
    EXPECT_EQ(Colour(*r.fx, passes[2].pixelShader), (Vec4{4, 5, 0.25f, 0.5f}));
    EXPECT_EQ(Colour(*r.fx, passes[3].pixelShader), (Vec4{3, 7, 0.25f, 0.5f}));
}

TEST(EffectDialect, AttributesSamplersAndTexturesAsOtherEnginesWriteThem) {
    Compiled r = CompileText("texture A;\ntexture2D B;\nTexture2D C;\n"
                             "sampler SA = sampler_state { Texture = <A>; };\n"
                             "sampler2D SB = sampler_state { Texture = (B); MipFilter = LINEAR; };\n"
                             "sampler2D SC : register(s2) = sampler_state { texture = <C>; };\n"
                             "sampler SD;\nsampler2D SE : register(s5);\n"
                             "float4 PS(float2 t : TEXCOORD0) : COLOR0 {\n"
                             "  float4 s = 0;\n"
                             "  [unroll] for (int i = 0; i < 2; i++) s += tex2D(SA, t * i);\n"
                             "  [loop] for (int j = 0; j < 2; j++) s += tex2D(SB, t + j);\n"
                             "  [unroll(3)] for (int k = 0; k < 3; k++) s.x += k;\n"
                             "  [branch] if (t.x > 0.5) s += tex2D(SC, t);\n"
                             "  [flatten] if (t.y > 0.5) s += tex2D(SD, t); else s -= tex2D(SE, t);\n"
                             "  return s; }\n"
                             "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n");
    ASSERT_TRUE(r.fx) << r.messages;
    // Empty messages mean the loop and branch attributes are accepted without a warning.
    EXPECT_EQ(r.messages, "");
    const auto& fx = *r.fx;
    EXPECT_EQ(fx.params[ParamIndex(fx, "SA")].samplerTexture, ParamIndex(fx, "A"));
    EXPECT_EQ(fx.params[ParamIndex(fx, "SB")].samplerTexture, ParamIndex(fx, "B"));
    EXPECT_EQ(fx.params[ParamIndex(fx, "SC")].samplerTexture, ParamIndex(fx, "C"));
    // A sampler declared without a texture has -1 here.
    EXPECT_EQ(fx.params[ParamIndex(fx, "SD")].samplerTexture, -1);
    // The binding counts also when a sampler_state block follows it.
    EXPECT_EQ(DeviceRegisterOf(fx, fx.shaders.at(0), "SC"), 2);
    EXPECT_EQ(DeviceRegisterOf(fx, fx.shaders.at(0), "SE"), 5);
}

// A source that must be rejected. The label only serves to identify the case when it fails.
struct DialectError {
    const char* what;
    std::string source;
    std::string error; // the first error, as printed
};

TEST(EffectDialect, EachMistakeIsReportedWhereItIs) {
    const std::string tech = "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n";
    // Columns count from 1: in "float4 A : register(c5);" the c stands at column 21, which is the
    // place reported. A matrix takes four registers, so one at c2 covers c2 to c5 and collides
    // with c5, and one at c254 would run past c255. In the array cases P has two elements, so
    // index 2 is the first one out of range.
    const DialectError cases[] = {
        {"overlapping constant registers", "float4x4 M : register(c2);\nfloat4 A : register(c5);\n",
         "test.fx(2,21): error: register c5 of 'A' is already bound to 'M'"},
        {"one sampler register twice", "sampler A : register(s1);\nsampler B : register(s1);\n",
         "test.fx(2,22): error: register s1 of 'B' is already bound to 'A'"},
        {"sampler in a constant register", "sampler A : register(c1);\n",
         "test.fx(1,22): error: sampler 'A' needs an s register, not c1"},
        {"number in a sampler register", "float A : register(s1);\n",
         "test.fx(1,20): error: 'A' is not a sampler; s registers bind samplers"},
        {"register out of range", "float4x4 M : register(c254);\n",
         "test.fx(1,23): error: register c254 of 'M' is out of range (c0 to c255)"},
        {"malformed register", "float4 A : register(4);\n",
         "test.fx(1,21): error: expected a register such as c4 or s0, found '4'"},
        {"unknown compiled shader", std::string(kPS) + "technique T { pass { PixelShader = (Nothing); } }\n",
         "test.fx(3,37): error: 'Nothing' is not a compiled shader"},
        {"array without an element",
         std::string(kPS) + "PixelShader P[2] = { compile ps_2_0 PS(), NULL };\n"
                            "technique T { pass { PixelShader = (P); } }\n",
         "test.fx(4,37): error: 'P' is an array: choose an element, as in (P[0])"},
        {"element out of range",
         std::string(kPS) + "PixelShader P[2] = { compile ps_2_0 PS(), NULL };\n"
                            "technique T { pass { PixelShader = (P[2]); } }\n",
         "test.fx(4,39): error: index 2 is out of range for 'P' (2 elements)"},
        {"index that is not a parameter",
         std::string(kPS) + "PixelShader P[2] = { compile ps_2_0 PS(), NULL };\n"
                            "technique T { pass { PixelShader = (P[1 + 1]); } }\n",
         "test.fx(4,41): error: a compiled-shader array is indexed by an integer or a scalar parameter"},
        {"wrong stage",
         std::string(kPS) + "PixelShader P = compile ps_2_0 PS();\n"
                            "technique T { pass { VertexShader = (P); } }\n",
         "test.fx(4,38): error: 'P' holds pixel shaders; 'VertexShader' needs a vertex shader"},
        {"too few elements", std::string(kPS) + "PixelShader P[3] = { compile ps_2_0 PS(), NULL };\n",
         "test.fx(3,13): error: 'P' has 3 elements, but 2 were given"},
        {"element with a vertex profile", std::string(kPS) + "PixelShader P = compile vs_2_0 PS();\n",
         "test.fx(3,25): error: 'vs_2_0' is a vertex shader profile; 'PixelShader' needs a ps_* profile"},
        {"loop that cannot be unrolled",
         "float n;\nfloat4 PS(float2 t : TEXCOORD0) : COLOR0 {\n  float s = 0;\n"
         "  [loop] for (int i = 0; i < n; i++) s += t.x;\n  return s; }\n" +
             tech,
         "test.fx(4,26): error: the loop has no bound known at compile time: its condition depends on values "
         "known only when the shader runs (loops are unrolled)"},
    };
    for (const DialectError& c : cases) {
        Compiled r = CompileText(c.source);
        EXPECT_FALSE(r.fx) << c.what;
        // Later messages may follow from the first mistake, so only the first line is compared.
        // Without a line break find returns npos and substr keeps the whole text.
        std::string first = r.messages.substr(0, r.messages.find('\n'));
        // The label and the full messages are added to the output, as the first line alone may not
        // explain a failure.
        EXPECT_EQ(first, c.error) << c.what << "\n" << r.messages;
    }
}

} // namespace
