#define GL_GLEXT_PROTOTYPES 1
#include "host/sdl/sdl_display.h"
#include "host/sdl/sdl_input.h"

#include <SDL.h>
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#include <emscripten.h>
#else
#include <GL/gl.h>
#include <GL/glext.h>
#endif

#include "host/sdl/gl_functions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct Texture {
    GLuint id = 0;
    int32_t width = 0, height = 0;
    std::vector<uint16_t> pixels;
};

struct SdlDisplayState {
    bool started = false;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint program = 0, vao = 0, vbo = 0;
    Texture backBuffer;  // what the CPU path writes, drawn 1:1
    Texture frame;       // the frame texture, drawn stretched
    bool frameReadOnly = false;
    bool drewFrame = false;   // this present shows the frame texture's quad
    bool shownFrame = false;  // the last present showed it
    bool frameKept = false;   // the frame texture holds a picture drawn since the last clear
    HostQuad lastQuad{};
    bool lastBilinear = false;
    bool readBackNext = false;
    std::vector<uint16_t> readBack;
    int32_t readWidth = 0, readHeight = 0;
    bool quit = false;
    bool eventSeen = false;  // since the last wait (the page's loop does not sleep)
};

SdlDisplayState s;

HostPixelFormat FormatOf(uint32_t sdlFormat) {
    if (sdlFormat == SDL_PIXELFORMAT_RGB565) return HostPixelFormat::Rgb565;
    if (SDL_BITSPERPIXEL(sdlFormat) >= 24) return HostPixelFormat::Xrgb8888;
    return HostPixelFormat::None;
}

HostDisplayMode ModeOf(const SDL_DisplayMode& m) {
    return {m.w, m.h, m.refresh_rate, FormatOf(m.format)};
}

// WebGL2 takes the OpenGL ES 3.0 form of the same shaders.
#ifdef __EMSCRIPTEN__
#define TAVRO_GLSL "#version 300 es\nprecision highp float;\n"
#else
#define TAVRO_GLSL "#version 330 core\n"
#endif

const char* const VertexShader = TAVRO_GLSL R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord;
out vec2 uv;
void main() { uv = texCoord; gl_Position = vec4(position, 0.0, 1.0); }
)";

// Drawn point-sampled, the picture's 5- and 6-bit levels are widened to 8
// bits as the program's screenshots widen them (the high bits repeated), so
// the window shows the same bytes: samplers give a level either as level /
// 31 (or 63), which the framebuffer would round 1 lower than the screenshot,
// or already widened, and rounding to the nearest level takes both.
// Bilinear filtering's blends are drawn as sampled.
const char* const FragmentShader = TAVRO_GLSL R"(
in vec2 uv;
out vec4 colour;
uniform sampler2D picture;
uniform bool widen;
void main() {
    vec3 c = texture(picture, uv).rgb;
    if (widen) {
        vec3 level = floor(c * vec3(31.0, 63.0, 31.0) + 0.5);
        c = (level * vec3(8.0, 4.0, 8.0) + floor(level / vec3(4.0, 16.0, 4.0))) / 255.0;
    }
    colour = vec4(c, 1.0);
}
)";

GLuint Compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "Shader: %s\n", log);
    }
    return shader;
}

bool MakeProgram() {
    const GLuint vs = Compile(GL_VERTEX_SHADER, VertexShader);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, FragmentShader);
    s.program = glCreateProgram();
    glAttachShader(s.program, vs);
    glAttachShader(s.program, fs);
    glLinkProgram(s.program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(s.program, GL_LINK_STATUS, &ok);
    if (!ok) return false;
    glGenVertexArrays(1, &s.vao);
    glGenBuffers(1, &s.vbo);
    glBindVertexArray(s.vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    glBufferData(GL_ARRAY_BUFFER, 16 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    return true;
}

bool MakeTexture(Texture& t, int32_t width, int32_t height) {
    if (!t.id) glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB565, width, height, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (glGetError() != GL_NO_ERROR) return false;
    t.width = width;
    t.height = height;
    t.pixels.assign(static_cast<size_t>(width) * height, 0);
    return true;
}

void Upload(const Texture& t) {
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                    t.pixels.data());
}

// The picture's own pixels (centres on whole numbers, y down: the back
// buffer's size, 800 x 600 in a window) are drawn scaled into the window,
// keeping their aspect, with black around them.
struct Placement {
    int32_t canvasWidth, canvasHeight;            // the picture's own size
    int32_t viewX, viewY, viewWidth, viewHeight;  // the whole canvas in GL window pixels
    HostPictureFit shown;                         // the part shown, in window pixels (y down)
};

Placement Place() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(s.window, &w, &h);
    Placement p{};
    p.canvasWidth = s.backBuffer.width > 0 ? s.backBuffer.width : 800;
    p.canvasHeight = s.backBuffer.height > 0 ? s.backBuffer.height : 600;
    const SdlPictureFit fit = sdlPictureFit ? sdlPictureFit() : SdlPictureFit{false, false};
    // The part of the canvas shown: the picture (centred in a full-screen
    // mode's larger canvas), or the monochrome picture inside it.
    int32_t ax = 0, ay = 0, aw = p.canvasWidth, ah = p.canvasHeight;
    if (aw > 800 && ah > 600) {
        ax = (aw - 800) / 2;
        ay = (ah - 600) / 2;
        aw = 800;
        ah = 600;
    }
    if (fit.monochrome && aw >= 640 && ah >= 400) {
        ax += (aw - 640) / 2;
        ay += (ah - 400) / 2;
        aw = 640;
        ah = 400;
    }
    p.shown = HostFitPicture(aw, ah, w, h, fit.wholeNumbers);
    const double scale = aw > 0 ? static_cast<double>(p.shown.width) / aw : 1.0;
    p.viewWidth = static_cast<int32_t>(p.canvasWidth * scale + 0.5);
    p.viewHeight = static_cast<int32_t>(p.canvasHeight * scale + 0.5);
    p.viewX = p.shown.x - static_cast<int32_t>(ax * scale + 0.5);
    const int32_t top = p.shown.y - static_cast<int32_t>(ay * scale + 0.5);
    p.viewY = h - top - p.viewHeight;  // GL counts rows from the bottom
    return p;
}

void Draw(const Texture& t, const HostQuad& q, bool bilinear) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(s.window, &w, &h);
    const Placement p = Place();
    glViewport(p.viewX, p.viewY, p.viewWidth, p.viewHeight);
    glEnable(GL_SCISSOR_TEST);
    glScissor(p.shown.x, h - p.shown.y - p.shown.height, p.shown.width, p.shown.height);
    float v[16];
    for (int i = 0; i < 4; ++i) {  // strip: top left, top right, bottom left, bottom right
        const HostQuadVertex& c = q.corner[i];
        v[4 * i + 0] = (c.x + 0.5f) / p.canvasWidth * 2.0f - 1.0f;
        v[4 * i + 1] = 1.0f - (c.y + 0.5f) / p.canvasHeight * 2.0f;
        v[4 * i + 2] = c.u;
        v[4 * i + 3] = c.v;
    }
    glUseProgram(s.program);
    glBindVertexArray(s.vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof v, v);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.id);
    const GLint filter = bilinear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glUniform1i(glGetUniformLocation(s.program, "picture"), 0);
    glUniform1i(glGetUniformLocation(s.program, "widen"), bilinear ? 0 : 1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, w, h);
}

// The back buffer drawn over the whole canvas.
void DrawBackBuffer() {
    Upload(s.backBuffer);
    const float w = static_cast<float>(s.backBuffer.width);
    const float h = static_cast<float>(s.backBuffer.height);
    const HostQuad q{{{-0.5f, -0.5f, 0, 0},
                      {w - 0.5f, -0.5f, 1, 0},
                      {-0.5f, h - 0.5f, 0, 1},
                      {w - 0.5f, h - 0.5f, 1, 1}}};
    Draw(s.backBuffer, q, false);
}

void ClearWindow() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(s.window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// A present with no new frame (the menu drawing over a picture) shows the
// last one drawn, as the back buffer's path does.
void ShowCurrent() {
    ClearWindow();
    if (s.drewFrame || s.frameKept) Draw(s.frame, s.lastQuad, s.lastBilinear);
    else DrawBackBuffer();
}

void ReadBack() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(s.window, &w, &h);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    s.readBack.assign(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = rgb.data() + static_cast<size_t>(h - 1 - y) * w * 3;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + 3 * x;
            s.readBack[static_cast<size_t>(y) * w + x] =
                static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
        }
    }
    s.readWidth = w;
    s.readHeight = h;
}

void DestroyDevice() {
    if (s.context) {
        if (s.backBuffer.id) glDeleteTextures(1, &s.backBuffer.id);
        if (s.frame.id) glDeleteTextures(1, &s.frame.id);
        if (s.program) glDeleteProgram(s.program);
        if (s.vbo) glDeleteBuffers(1, &s.vbo);
        if (s.vao) glDeleteVertexArrays(1, &s.vao);
        SDL_GL_DeleteContext(s.context);
    }
    if (s.window) {
        SdlInputWindow(nullptr);
        SDL_DestroyWindow(s.window);
    }
    const bool started = s.started;
    s = SdlDisplayState{};
    s.started = started;
}

bool CreateDevice(const HostDeviceSetup& setup) {
#ifdef __EMSCRIPTEN__
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const int x = setup.fullScreen ? SDL_WINDOWPOS_UNDEFINED_DISPLAY(setup.adapter)
                                   : SDL_WINDOWPOS_UNDEFINED_DISPLAY(setup.adapter);
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (setup.fullScreen) flags |= SDL_WINDOW_FULLSCREEN;
    else flags |= SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    s.window = SDL_CreateWindow("Tavro v1.32", x, x, setup.mode.width, setup.mode.height, flags);
    if (!s.window) return false;
    SdlInputWindow(s.window);
    SDL_SetWindowMinimumSize(s.window, 320, 240);
    if (setup.fullScreen) {
        SDL_DisplayMode want{};
        want.w = setup.mode.width;
        want.h = setup.mode.height;
        want.refresh_rate = setup.mode.refreshHz;
        want.format = setup.mode.format == HostPixelFormat::Rgb565 ? SDL_PIXELFORMAT_RGB565
                                                                   : SDL_PIXELFORMAT_RGB888;
        SDL_SetWindowDisplayMode(s.window, &want);
    }
    s.context = SDL_GL_CreateContext(s.window);
    if (!s.context || !LoadGlFunctions() || !MakeProgram() ||
        !MakeTexture(s.backBuffer, setup.mode.width, setup.mode.height)) {
        DestroyDevice();
        return false;
    }
    SDL_GL_SetSwapInterval(0);
    return true;
}

bool Present() {
    if (!s.window) return false;
    ShowCurrent();
    if (s.readBackNext) {
        ReadBack();
        s.readBackNext = false;
    }
    if (sdlOverlayDraw) sdlOverlayDraw();  // the menu over the picture
    SDL_GL_SwapWindow(s.window);
    s.shownFrame = s.drewFrame;
    s.drewFrame = false;
    SdlDisplayPumpEvents();
    return true;
}

}  // namespace

const HostDisplayOps SdlDisplay{
    .name = "sdl",
    .start =
        [] {
#ifdef __EMSCRIPTEN__
            // The page's program cannot sleep (the browser's frames run its
            // loop): SDL must not try to in a swap or a delay.
            SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
#endif
            s.started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
            if (!s.started) std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
            return s.started;
        },
    .stop =
        [] {
            if (s.started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
            s.started = false;
        },
    .adapterCount = [] { return static_cast<int32_t>(SDL_GetNumVideoDisplays()); },
    .adapterInfo =
        [](int32_t adapter, HostAdapterInfo* info) {
            SDL_DisplayMode m{};
            const char* name = SDL_GetDisplayName(adapter);
            if (!name || SDL_GetDesktopDisplayMode(adapter, &m) != 0) return false;
            std::snprintf(info->description, sizeof info->description, "%s", name);
            info->desktop = ModeOf(m);
            return true;
        },
    .modeCount =
        [](int32_t adapter) { return static_cast<int32_t>(SDL_GetNumDisplayModes(adapter)); },
    .modeAt =
        [](int32_t adapter, int32_t index, HostDisplayMode* mode) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(adapter, index, &m) != 0) return false;
            *mode = ModeOf(m);
            return true;
        },
    // An OpenGL 3 context serves every mode.
    .checkDevice = [](int32_t, HostPixelFormat, bool, HostDeviceType wanted) { return wanted; },
    // OpenGL 3 guarantees RGB565 textures of at least 1024 x 1024; every
    // texture is rewritten by upload, as dynamic textures are.
    .textureCaps =
        [](int32_t, HostTextureCaps* caps) {
            *caps = {true, 1024, 1024, true};
            return true;
        },
    .createDevice = CreateDevice,
    .destroyDevice = DestroyDevice,
    .createTexture = [](int32_t width, int32_t height,
                        bool) { return MakeTexture(s.frame, width, height); },
    .lockBackBuffer = [](int32_t* pitch, bool) -> uint16_t* {
        if (s.backBuffer.pixels.empty()) return nullptr;
        *pitch = s.backBuffer.width * 2;
        return s.backBuffer.pixels.data();
    },
    .unlockBackBuffer = [] {},
    .lockTexture = [](int32_t* pitch, bool readOnly) -> uint16_t* {
        if (s.frame.pixels.empty()) return nullptr;
        s.frameReadOnly = readOnly;
        *pitch = s.frame.width * 2;
        return s.frame.pixels.data();
    },
    .unlockTexture =
        [] {
            if (!s.frameReadOnly) Upload(s.frame);
        },
    .drawTexture =
        [](const HostQuad& quad, bool bilinear) {
            // The quad comes with its corners on pixel centres and the
            // texture coordinates moved by half a texel to match; OpenGL
            // leaves out the pixels whose centres lie on the top edge (a
            // black top row). Corners on pixel edges and unmoved texture
            // coordinates draw the same texels on every row.
            const float du = quad.corner[0].u, dv = quad.corner[0].v;
            s.lastQuad = quad;
            for (HostQuadVertex& c : s.lastQuad.corner) {
                c.x -= 0.5f;
                c.y -= 0.5f;
                c.u -= du;
                c.v -= dv;
            }
            s.lastBilinear = bilinear;
            s.drewFrame = s.frameKept = true;
        },
    .clear =
        [] {
            std::fill(s.backBuffer.pixels.begin(), s.backBuffer.pixels.end(), 0);
            s.drewFrame = s.frameKept = false;
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        },
    .present = Present,
    .waitVerticalBlanks =
        [](int32_t count) {
            // The swap of an unchanged picture waits for one vertical blank.
            SDL_GL_SetSwapInterval(1);
            for (int32_t i = 0; i < count; ++i) {
                ClearWindow();
                if (s.shownFrame) Draw(s.frame, s.lastQuad, s.lastBilinear);
                else DrawBackBuffer();
                SDL_GL_SwapWindow(s.window);
            }
            SDL_GL_SetSwapInterval(0);
        },
    .showError =
        [](const char* caption, const char* text) {
            std::fprintf(stderr, "%s: %s\n", caption, text);
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
        },
};

void SdlDisplayReadBackNext() { s.readBackNext = true; }

const std::vector<uint16_t>& SdlDisplayReadBack(int32_t* width, int32_t* height) {
    *width = s.readWidth;
    *height = s.readHeight;
    return s.readBack;
}

void SdlDisplayToggleFullScreen() {
    if (!s.window) return;
    const bool full = (SDL_GetWindowFlags(s.window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(s.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

bool SdlDisplayPumpEvents() {
    SdlInputPumping();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        s.eventSeen = true;
        // Alt+Enter switches full screen; the machine does not see that Enter.
        if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_RETURN &&
            (e.key.keysym.mod & KMOD_ALT) && !e.key.repeat) {
            SdlDisplayToggleFullScreen();
            continue;
        }
        SdlInputEvent(e);
        if (sdlEventHook) sdlEventHook(e);
        if (e.type == SDL_QUIT) s.quit = true;
    }
    SdlInputPumped();
    return !s.quit;
}

bool SdlDisplayWaitEvents(int timeoutMs) noexcept {
#ifdef __EMSCRIPTEN__
    // The page cannot sleep: the browser's next frame is the wait. True when
    // events came in this pass or wait for the next.
    (void)timeoutMs;
    const bool seen = s.eventSeen;
    s.eventSeen = false;
    return seen || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
#else
    return SDL_WaitEventTimeout(nullptr, timeoutMs) == 1;
#endif
}

SdlPictureFit (*sdlPictureFit)() = nullptr;
void (*sdlOverlayDraw)() = nullptr;
void (*sdlEventHook)(const SDL_Event& event) = nullptr;

SDL_Window* SdlDisplayWindow() { return s.window; }
void* SdlDisplayContext() { return s.context; }
