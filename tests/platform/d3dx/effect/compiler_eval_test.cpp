// Compiled shaders compute what the source says: each case is a pixel shader
// body, compiled, run through the bytecode's reference evaluator and compared
// with the same expression computed here in C++, for two sets of inputs.
#include "effect_test_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace effect_test;
using d3d9::shader::EvalContext;
using d3d9::shader::Evaluate;

// The inputs of one run, read by both sides: they are set as effect parameters and shader input,
// and the expected function computes from the same numbers.
struct In {
    Vec4 a, b;
    float s;
    float m[4][4]; // row by row, as SetMatrix takes it
    float t[2];    // TEXCOORD0
};

using Expect = std::function<Vec4(const In&)>;

// Source() places globals before the pixel shader and body inside it. The expected function gets
// the inputs of the run and is called once for each set, so it must not assume which way a
// condition falls.
struct EvalCase {
    const char* what;
    std::string globals;
    std::string body;
    Expect expected;
};

// The parameters are float, so comparisons and integers passed in become 0, 1 or whole numbers,
// the form in which the shader returns them.
Vec4 V(float x, float y, float z, float w) {
    return {x, y, z, w};
}
float Dot3(const Vec4& a, const Vec4& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
float Dot4(const Vec4& a, const Vec4& b) {
    return Dot3(a, b) + a[3] * b[3];
}
// Rounding down keeps the result in 0 to 1 for negative numbers too: -1.25 gives -1.25 + 2 = 0.75,
// where cutting towards zero would leave -0.25.
float Frac(float x) {
    return x - std::floor(x);
}

// Bodies can use a, b, s and M, declared by Source(), and the texture coordinate t. Scalars
// returned from a body fill all four components, so several expected functions return one value
// four times.
std::vector<EvalCase> Cases() {
    // A few short entries need tracing. In the increments, x climbs to a.x + 2, y takes that value
    // before x-- lowers x, and the constructor reads its arguments from left to right: x is a.x +
    // 1, then y, then --x is a.x. In the structs case g is 3 while Make fills p and 5 by the time
    // the result is built. An out argument r.wy sends the first component to w and the second to
    // y.
    return {
        // Operators
        {"arithmetic", "", "return a + b * s - a / b;",
         [](const In& i) { return Zip(i.a, i.b, [&](float x, float y) { return x + y * i.s - x / y; }); }},
        {"unary minus and plus", "", "return -a + +b;",
         [](const In& i) { return Zip(i.a, i.b, [](float x, float y) { return -x + y; }); }},
        {"modulo", "", "return a % b;",
         [](const In& i) { return Zip(i.a, i.b, [](float x, float y) { return std::fmod(x, y); }); }},
        {"comparisons", "", "return float4(a.x < b.x, a.y >= b.y, a.z == a.z, a.w != b.w);",
         [](const In& i) { return V(i.a[0] < i.b[0], i.a[1] >= i.b[1], 1, i.a[3] != i.b[3]); }},
        {"logic", "",
         "return float4(a.x > 0 && b.x > 0, a.y > 0 || b.y > 0, !(a.z > 0), (a.w > 0) == (b.w > 0));",
         [](const In& i) {
             // The operators yield 1 or 0 per component. The first inputs give (1, 1, 0, 1): a.y
             // is negative but b.y is not, a.z is positive and so negated to 0, and a.w and b.w
             // are both positive.
             return V(i.a[0] > 0 && i.b[0] > 0, i.a[1] > 0 || i.b[1] > 0, !(i.a[2] > 0),
                      (i.a[3] > 0) == (i.b[3] > 0));
         }},
        {"increments", "", "float x = a.x; x++; ++x; float y = x--; return float4(x, y, --x, 0);",
         [](const In& i) { return V(i.a[0] + 1, i.a[0] + 2, i.a[0], 0); }},
        {"compound assignment on swizzles", "",
         "float4 r = a; r.xy *= b.zw; r.w /= 2; r.z -= s; r.yx += 1; return r;",
         [](const In& i) { return V(i.a[0] * i.b[2] + 1, i.a[1] * i.b[3] + 1, i.a[2] - i.s, i.a[3] / 2); }},
        // Swizzles
        {"swizzle read", "", "return a.wzyx - b.xxyy + a.r;",
         [](const In& i) {
             // a.r is another name for a.x, and being a scalar it is added to all four components.
             return V(i.a[3] - i.b[0] + i.a[0], i.a[2] - i.b[0] + i.a[0], i.a[1] - i.b[1] + i.a[0],
                      i.a[0] - i.b[1] + i.a[0]);
         }},
        {"swizzle write", "", "float4 r = 0; r.zx = a.xy; r.y = b.w; r.w = s.x; return r;",
         [](const In& i) { return V(i.a[1], i.b[3], i.a[0], i.s); }},
        {"scalar swizzle", "", "return s.xxxx * a.x;",
         [](const In& i) {
             float v = i.s * i.a[0];
             return V(v, v, v, v);
         }},
        // Constructors and casts
        {"constructors", "", "float2 p = float2(a.x, 2); float3 q = float3(p, b.y); return float4(q.zy, p);",
         [](const In& i) { return V(i.b[1], 2, i.a[0], 2); }},
        {"casts", "", "int3 k = (int3)(a.xyz * 3); return float4(k, (bool)b.x);",
         [](const In& i) {
             // The cast to int cuts towards zero: a.y is -1.25 in the first set, times 3 is -3.75,
             // and the result is -3, where rounding down would give -4. The cast to bool gives 1
             // for any value but zero.
             return V(std::trunc(i.a[0] * 3), std::trunc(i.a[1] * 3), std::trunc(i.a[2] * 3), i.b[0] != 0);
         }},
        {"integer division", "",
         "int n = (int)(a.w * 10); int d = 3; return float4(n / d, n % d, -n / d, 0);",
         [](const In& i) {
             // Division of integers has to cut towards zero although the shader computes in
             // floats. With a.w = 3.5, n is 35, so n / 3 is 11, the remainder is 2 and -n / 3 is
             // -11, not -12.
             int n = static_cast<int>(i.a[3] * 10);
             return V(static_cast<float>(n / 3), static_cast<float>(n % 3), static_cast<float>(-n / 3), 0);
         }},
        {"initializer list and static const array", "static const float w[3] = {0.5, 2, 4};\n",
         "float4 v = {w[0], w[1], w[2], a.x}; return v;", [](const In& i) { return V(0.5f, 2, 4, i.a[0]); }},
        // Intrinsics
        {"abs clamp min max", "", "return abs(a) + clamp(b, -0.5, 0.5) + min(a, b) * max(a.x, s);",
         [](const In& i) {
             // max(a.x, s) is one scalar used for each component, so the lambda reads i.a[0]
             // instead of x. For the first component of the first set this is 0.5 + 0.5 + 0.5 *
             // 0.75 = 1.375.
             return Zip(i.a, i.b, [&](float x, float y) {
                 return std::fabs(x) + std::min(0.5f, std::max(-0.5f, y)) +
                        std::min(x, y) * std::max(i.a[0], i.s);
             });
         }},
        {"floor ceil frac", "", "return floor(a) + ceil(b) * 10 + frac(a * 3) * 100;",
         [](const In& i) {
             // The factors 10 and 100 keep the three functions apart in the sum. For a.y = -1.25
             // and b.y = 0.25 the parts are -2, 10 and 25, since the fraction of -3.75 is 0.25,
             // and the result is 33.
             return Zip(i.a, i.b, [](float x, float y) {
                 return std::floor(x) + std::ceil(y) * 10 + Frac(x * 3) * 100;
             });
         }},
        {"exp log pow", "",
         "return float4(exp(a.x), exp2(a.y), log(abs(b.z)), log2(abs(b.w))) + pow(abs(a), 1.5);",
         [](const In& i) {
             // pow and log have no real result for these negative inputs, so both sides take the
             // absolute value first. One pow term is added to each of the four other functions.
             Vec4 p = Map(i.a, [](float x) { return std::pow(std::fabs(x), 1.5f); });
             return V(std::exp(i.a[0]) + p[0], std::exp2(i.a[1]) + p[1], std::log(std::fabs(i.b[2])) + p[2],
                      std::log2(std::fabs(i.b[3])) + p[3]);
         }},
        {"sqrt rsqrt", "", "return sqrt(abs(a)) + rsqrt(abs(b));",
         [](const In& i) {
             // rsqrt is one over the square root. No input component is zero, so the division is
             // defined in both sets.
             return Zip(i.a, i.b, [](float x, float y) {
                 return std::sqrt(std::fabs(x)) + 1 / std::sqrt(std::fabs(y));
             });
         }},
        {"sin cos", "", "return sin(a) + cos(b) * 2;",
         [](const In& i) {
             return Zip(i.a, i.b, [](float x, float y) { return std::sin(x) + std::cos(y) * 2; });
         }},
        {"dot length distance", "",
         "return float4(dot(a.xyz, b.xyz), dot(a, b), length(a.xy), distance(a.xy, b.xy));",
         [](const In& i) {
             // length and distance work on two components here, which hypot covers; distance is
             // the length of the difference.
             return V(Dot3(i.a, i.b), Dot4(i.a, i.b), std::hypot(i.a[0], i.a[1]),
                      std::hypot(i.a[0] - i.b[0], i.a[1] - i.b[1]));
         }},
        {"cross normalize reflect", "",
         "return float4(cross(a.xyz, b.xyz), 0) + float4(normalize(a.xyz), 0) + float4(reflect(a.xyz, "
         "normalize(b.xyz)), 0);",
         [](const In& i) {
             // reflect(v, n) is v - 2 * dot(v, n) * n and needs n of length 1, so b is divided by
             // its length before d is taken.
             float la = std::sqrt(Dot3(i.a, i.a)), lb = std::sqrt(Dot3(i.b, i.b));
             Vec4 n = V(i.b[0] / lb, i.b[1] / lb, i.b[2] / lb, 0);
             float d = Dot3(n, i.a);
             Vec4 r{};
             const Vec4 &x = i.a, &y = i.b;
             Vec4 c = V(x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0], 0);
             // Stops after three components: the body appends a 0 to each float3, so w stays 0 in
             // the sum.
             for (int k = 0; k < 3; ++k)
                 r[k] = c[k] + i.a[k] / la + (i.a[k] - 2 * d * n[k]);
             return r;
         }},
        {"lerp saturate step smoothstep", "",
         "return lerp(a, b, s) + saturate(a) * 10 + step(b, a) * 100 + smoothstep(-1, 2, a) * 1000;",
         [](const In& i) {
             return Zip(i.a, i.b, [&](float x, float y) {
                 // The position of x between the edges -1 and 2, held to 0..1. For x = 0.5 it is
                 // 0.5, and the curve t * t * (3 - 2 * t) gives 0.5 again. step(b, a) is 1 when a
                 // is at least b, so equal values count as reached. With y = 1.5 and s = 0.75 the
                 // whole sum is 1.25 + 5 + 0 + 500 = 506.25.
                 float t = Sat((x + 1) / 3);
                 return x + (y - x) * i.s + Sat(x) * 10 + (x >= y ? 100.0f : 0.0f) +
                        t * t * (3 - 2 * t) * 1000;
             });
         }},
        // mul forms
        {"mul row vector by matrix", "", "return mul(a, M);",
         [](const In& i) {
             // With the vector on the left, component j is the dot product with column j. The next
             // case puts the vector on the right and goes by rows, and as the test matrix is not
             // symmetric, a mix-up of the two gives wrong numbers.
             Vec4 r{};
             for (int j = 0; j < 4; ++j)
                 for (int k = 0; k < 4; ++k)
                     r[j] += i.a[k] * i.m[k][j];
             return r;
         }},
        {"mul matrix by column vector", "", "return mul(M, a);",
         [](const In& i) {
             // Here j picks the row and k runs along it, the transpose of the case above.
             Vec4 r{};
             for (int j = 0; j < 4; ++j)
                 for (int k = 0; k < 4; ++k)
                     r[j] += i.m[j][k] * i.a[k];
             return r;
         }},
        {"mul by a truncated matrix", "", "return float4(mul(a.xyz, (float3x3)M), 0);",
         [](const In& i) {
             // The cast keeps the upper left three rows and columns, so the last row and column of
             // M must have no influence.
             Vec4 r{};
             for (int j = 0; j < 3; ++j)
                 for (int k = 0; k < 3; ++k)
                     r[j] += i.a[k] * i.m[k][j];
             return r;
         }},
        {"mul matrix by matrix", "", "float4x4 P = mul(M, M); return P[1] + P._m32;",
         [](const In& i) {
             // P[1] is the second row of the product. _m32 counts from zero, so it is row 3,
             // column 2, a single number added to all four components.
             float p[4][4] = {};
             for (int r = 0; r < 4; ++r)
                 for (int c = 0; c < 4; ++c)
                     for (int k = 0; k < 4; ++k)
                         p[r][c] += i.m[r][k] * i.m[k][c];
             return V(p[1][0] + p[3][2], p[1][1] + p[3][2], p[1][2] + p[3][2], p[1][3] + p[3][2]);
         }},
        {"mul by a scalar and vector dot", "", "return mul(s, a) + mul(a, b);",
         [](const In& i) {
             // mul depends on the kinds of its arguments: a scalar and a vector scale, while two
             // vectors give their dot product, which is then added to each component.
             float d = Dot4(i.a, i.b);
             return Map(i.a, [](float) { return 0.0f; }),
                    V(i.s * i.a[0] + d, i.s * i.a[1] + d, i.s * i.a[2] + d, i.s * i.a[3] + d);
         }},
        {"row_major matrix", "row_major float4x4 R;\n", "return mul(a, R);",
         [](const In& i) {
             // The tests set R from the same 16 numbers as M, so the result equals mul(a, M).
             // row_major may change how the matrix lies in the registers but not what the product
             // means.
             Vec4 r{};
             for (int j = 0; j < 4; ++j)
                 for (int k = 0; k < 4; ++k)
                     r[j] += i.a[k] * i.m[k][j];
             return r;
         }},
        // Control flow
        {"if/else", "", "float4 r; if (a.x > b.x) r = a; else { r = b; r.w = 7; } return r;",
         [](const In& i) {
             // Only the else branch overwrites w. The first set has a.x = 0.5 below b.x = 1.5 and
             // gives b with w = 7; the swapped set gives a unchanged.
             Vec4 r = i.a[0] > i.b[0] ? i.a : i.b;
             if (!(i.a[0] > i.b[0]))
                 r[3] = 7;
             return r;
         }},
        {"nested if without else", "",
         "float4 r = 0; if (a.x > 0) { r.x = 1; if (b.y > 0) r.y = 2; } else if (b.z < 0) r.z = 3; return r;",
         [](const In& i) {
             // The braces tie the else to the outer if, so r.z depends on a.x not being positive.
             // The first set gives (1, 2, 0, 0), and the swapped one (1, 0, 0, 0) because b.y is
             // then negative.
             Vec4 r{};
             if (i.a[0] > 0) {
                 r[0] = 1;
                 if (i.b[1] > 0)
                     r[1] = 2;
             } else if (i.b[2] < 0)
                 r[2] = 3;
             return r;
         }},
        {"unrolled for loop", "", "float4 r = 0; for (int k = 0; k < 4; k++) r += a * k; return r;",
         [](const In& i) { return Map(i.a, [](float x) { return x * 6; }); }},
        {"while and do loops", "",
         "float x = 0; int k = 0; while (k < 3) { x += a.x; k++; } do { x *= 2; k--; } while (k > 1); return "
         "x;",
         [](const In& i) {
             // The while loop adds a.x three times and leaves k at 3. The do loop then runs for k
             // = 3 and k = 2 and doubles x each time, hence the factor 4.
             float x = 3 * i.a[0];
             x *= 4;
             return V(x, x, x, x);
         }},
        {"break and continue under run-time conditions", "",
         "float4 r = 0; for (int k = 0; k < 8; k++) { if (k == 1) continue; if (r.x > b.w) break; r += "
         "abs(a); } return r;",
         [](const In& i) {
             // k == 1 is known when the loop is unrolled, but the break depends on r and b.w, so
             // the turns after it must leave r alone. In the first set r.x is 0.5 after one
             // addition, above b.w = 0.125, and the result is abs(a). In the swapped set the limit
             // 3.5 is passed by the third addition, 4.5, so the result is three times abs(a).
             Vec4 r{};
             for (int k = 0; k < 8; k++) {
                 if (k == 1)
                     continue;
                 if (r[0] > i.b[3])
                     break;
                 for (int c = 0; c < 4; ++c)
                     r[c] += std::fabs(i.a[c]);
             }
             return r;
         }},
        {"loop indexing a uniform vector", "",
         "float x = 0; for (int k = 0; k < 4; k++) x += b[k] * (k + 1); return x;",
         [](const In& i) {
             // The loop counter picks the component, and the different weights make a wrong index
             // show in the sum: 1.5 + 0.5 - 2.25 + 0.5 = 0.25 for the first set.
             float x = i.b[0] + 2 * i.b[1] + 3 * i.b[2] + 4 * i.b[3];
             return V(x, x, x, x);
         }},
        {"ternary", "", "return a.x > b.x ? a : b;", [](const In& i) { return i.a[0] > i.b[0] ? i.a : i.b; }},
        {"component-wise ternary", "", "return (a > b) ? a : b * 2;",
         [](const In& i) { return Zip(i.a, i.b, [](float x, float y) { return x > y ? x : y * 2; }); }},
        // Functions
        {"out and inout parameters", "void F(float4 x, out float4 y, inout float z) { y = x * 2; z += 1; }\n",
         "float z = s; float4 y; F(a, y, z); return y + z;",
         [](const In& i) {
             // F hands back y as a * 2 and raises its copy of s by 1, so each component is 2 * x +
             // s + 1. The inout parameter has to carry the value both in and out.
             return Map(i.a, [](float) { return 0.0f; }),
                    Zip(i.a, i.a, [&](float x, float) { return 2 * x + i.s + 1; });
         }},
        {"out parameter into a swizzle", "void G(out float2 o, float v) { o = float2(v, -v); }\n",
         "float4 r = 1; G(r.wy, a.z); return r;", [](const In& i) { return V(1, -i.a[2], 1, i.a[2]); }},
        {"early return", "float H(float x) { if (x > 0) return x * 2; return -x; }\n",
         "return float4(H(a.x), H(a.y), H(b.z), H(b.w));",
         [](const In& i) {
             // Once the first return is taken, the second must not replace the result: 0.5 gives
             // 1, and -1.25 gives 1.25.
             auto h = [](float x) { return x > 0 ? x * 2 : -x; };
             return V(h(i.a[0]), h(i.a[1]), h(i.b[2]), h(i.b[3]));
         }},
        {"return inside a loop",
         "float K(float x) { for (int k = 0; k < 5; k++) { if (x < k) return k; } return 9; }\n",
         "return float4(K(a.x), K(a.y), K(b.z), K(b.w));",
         [](const In& i) {
             // The result is the first count above x, or 9 when x is 4 or more. A later turn would
             // also meet the condition, so the value of the first return has to be kept: 0.5 gives
             // 1 although 0.5 < 2 holds as well.
             auto k = [](float x) {
                 for (int n = 0; n < 5; n++)
                     if (x < n)
                         return static_cast<float>(n);
                 return 9.0f;
             };
             return V(k(i.a[0]), k(i.a[1]), k(i.b[2]), k(i.b[3]));
         }},
        {"structs and static globals",
         "struct P { float2 u; float v; };\nstatic float g = 3;\nP Make(float x) { P p; p.u = float2(x, g); "
         "p.v = x * g; g = 5; return p; }\n",
         "P p = Make(a.x); return float4(p.u, p.v, g);",
         [](const In& i) { return V(i.a[0], 3, i.a[0] * 3, 5); }},
        {"texture coordinates input", "", "return float4(t, t.yx * s);",
         [](const In& i) { return V(i.t[0], i.t[1], i.t[1] * i.s, i.t[0] * i.s); }},
        {"parameter default value", "float4 d = {1, 2, 3, 4};\n", "return d * a;",
         [](const In& i) { return V(i.a[0], 2 * i.a[1], 3 * i.a[2], 4 * i.a[3]); }},
    };
}

// The numbers have mixed signs and no zeros, so divisions, logarithms and roots in Cases() are
// defined, and most values are binary fractions that a float holds exactly.
In Inputs(bool swapped) {
    In in{};
    in.a = {0.5f, -1.25f, 2.0f, 3.5f};
    in.b = {1.5f, 0.25f, -0.75f, 0.125f};
    // Swapping turns comparisons such as a.x > b.x round, so that both sides of such a branch are
    // run by the same compiled shader.
    if (swapped)
        std::swap(in.a, in.b);
    // s changes its sign as well as its size between the sets.
    in.s = swapped ? -0.375f : 0.75f;
    // Rows rise by 0.25 and columns fall by 0.5, with 1 more on the diagonal: m[0][1] is -0.25 and
    // m[1][0] is 0.5. Being unsymmetric, it shows up a transposed matrix.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            in.m[r][c] = 0.25f * (r + 1) - 0.5f * c + (r == c ? 1.0f : 0.0f);
    in.t[0] = 0.3f;
    in.t[1] = 0.6f;
    return in;
}

// The parameters every case may use stand in front of its own globals. There is one technique with
// one pass, which is where the tests look for the shader.
std::string Source(const EvalCase& c) {
    return "float4 a; float4 b; float s; float4x4 M;\n" + c.globals +
           "float4 PS(float2 t : TEXCOORD0) : COLOR0 {\n" + c.body +
           "\n}\ntechnique T { pass P { PixelShader = compile ps_3_0 PS(); } }\n";
}

TEST(EffectCompilerEval, CompiledCodeComputesTheSource) {
    for (const EvalCase& c : Cases()) {
        Compiled r = CompileText(Source(c));
        // Ends the whole test on a compile error, since the lines below read through r.fx.
        ASSERT_TRUE(r.fx) << c.what << "\n" << r.messages;
        const CompiledShader& sh = r.fx->shaders.at(r.fx->techniques[0].passes[0].pixelShader);
        std::string error;
        // Evaluate() runs sh.program, not the tokens, so the token stream gets its own check here
        // that it can be decoded.
        EXPECT_TRUE(d3d9::shader::Decode(sh.tokens, &error)) << c.what << ": " << error << "\n"
                                                             << d3d9::shader::Disassemble(sh.program);
        for (bool swapped : {false, true}) {
            In in = Inputs(swapped);
            // A fresh copy of the defaults for each set. Parameters that are not set below keep
            // their initial values, which is what the default value case reads from d.
            std::vector<Vec4> image = r.fx->defaults;
            SetParam(*r.fx, image, "a", {in.a.begin(), in.a.end()});
            SetParam(*r.fx, image, "b", {in.b.begin(), in.b.end()});
            SetParam(*r.fx, image, "s", {in.s});
            // The array is contiguous, so the pointer range takes the 16 numbers row by row, the
            // order SetParam gets for M and R alike.
            std::vector<float> m(&in.m[0][0], &in.m[0][0] + 16);
            SetParam(*r.fx, image, "M", m);
            // Only the row_major case declares R, so SetParam has to put up with a name the effect
            // does not have.
            SetParam(*r.fx, image, "R", m);
            std::vector<Vec4> constants = DeviceConstants(sh, image);
            // The texture coordinate is the shader's only input, so it goes into the first entry,
            // with zeros in the components the shader does not declare.
            std::vector<Vec4> inputs = {{in.t[0], in.t[1], 0, 0}};
            EvalContext ctx;
            ctx.constants = constants;
            ctx.inputs = inputs;
            Vec4 got = Evaluate(sh.program, ctx).colors[0];
            Vec4 want = c.expected(in);
            for (int k = 0; k < 4; ++k) {
                // Relative for large results and absolute for those below 1, where a relative
                // limit would shrink to nothing near zero. A wanted 506.25 may be off by about
                // 0.01.
                float tol = 2e-5f * std::max(1.0f, std::fabs(want[k]));
                EXPECT_NEAR(got[k], want[k], tol)
                    << c.what << (swapped ? " (swapped inputs)" : "") << ", component " << k << "\n"
                    << d3d9::shader::Disassemble(sh.program);
            }
        }
    }
}

// Every case above computes the same with the optimisation stage as without
// it, up to the rounding of the sums and products the stage reorders.
TEST(EffectCompilerEval, OptimisationKeepsEveryResult) {
    // Only this switch differs from the default options, which the other compile of each case
    // uses.
    CompileOptions plain;
    plain.optimize = false;
    for (const EvalCase& c : Cases()) {
        Compiled o = CompileText(Source(c)), u = CompileText(Source(c), "test.fx", plain);
        ASSERT_TRUE(o.fx && u.fx) << c.what << "\n" << o.messages << u.messages;
        const CompiledShader& so = o.fx->shaders.at(o.fx->techniques[0].passes[0].pixelShader);
        const CompiledShader& su = u.fx->shaders.at(u.fx->techniques[0].passes[0].pixelShader);
        // Equal size is allowed, since a short shader may have nothing left to remove; a longer
        // one would mean the stage made it worse.
        EXPECT_LE(so.program.code.size(), su.program.code.size()) << c.what;
        for (bool swapped : {false, true}) {
            In in = Inputs(swapped);
            // The effect and the shader passed in must come from the same compile, because
            // parameters are placed by the one and turned into constants for the other. Both runs
            // see the same inputs.
            auto run = [&](const Compiled& r, const CompiledShader& sh) {
                std::vector<Vec4> image = r.fx->defaults;
                SetParam(*r.fx, image, "a", {in.a.begin(), in.a.end()});
                SetParam(*r.fx, image, "b", {in.b.begin(), in.b.end()});
                SetParam(*r.fx, image, "s", {in.s});
                std::vector<float> m(&in.m[0][0], &in.m[0][0] + 16);
                SetParam(*r.fx, image, "M", m);
                SetParam(*r.fx, image, "R", m);
                std::vector<Vec4> constants = DeviceConstants(sh, image);
                std::vector<Vec4> inputs = {{in.t[0], in.t[1], 0, 0}};
                EvalContext ctx;
                ctx.constants = constants;
                ctx.inputs = inputs;
                return Evaluate(sh.program, ctx).colors[0];
            };
            // The reference is the unoptimised shader, not the C++ function, so a compiler mistake
            // common to both does not show here but in the test above. In return the tolerance can
            // be five times tighter.
            Vec4 got = run(o, so), want = run(u, su);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], want[k], 4e-6f * std::max(1.0f, std::fabs(want[k])))
                    << c.what << (swapped ? " (swapped inputs)" : "") << ", component " << k << "\n"
                    << d3d9::shader::Disassemble(so.program);
        }
    }
}

// Constant expressions fold away: no instruction but the output move remains.
TEST(EffectCompilerEval, ConstantsFold) {
    // L is (1, 2, 2) / 3, as the length of (1, 2, 2) is 3. The loop adds (1 + 2 + 3 + 4) * 2 / 3 =
    // 6.667, the dot product of a unit vector with itself is 1 and exp2(3) is 8, so nothing
    // depends on an input.
    Compiled r =
        CompileText("static const float3 L = normalize(float3(1, 2, 2));\n"
                    "float4 PS() : COLOR0 { float x = 0; for (int i = 1; i <= 4; i++) x += i * L.y; return "
                    "float4(x, dot(L, L), "
                    "exp2(3), 1); }\ntechnique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n");
    ASSERT_TRUE(r.fx) << r.messages;
    const auto& p = r.fx->shaders[0].program;
    // An ASSERT, as the next line reads the first instruction. The one that remains copies the
    // finished colour to the output.
    ASSERT_EQ(p.code.size(), 1u) << d3d9::shader::Disassemble(p);
    EXPECT_EQ(p.code[0].op, d3d9::shader::Opcode::MOV);
    // The four results have to share a single constant register, or one move could not deliver
    // them.
    ASSERT_EQ(p.constants.size(), 1u);
    EXPECT_NEAR(p.constants[0].value[0], 10 * 2.0f / 3, 1e-5f);
}

} // namespace
