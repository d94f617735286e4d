// OpenGL beyond version 1.1 on Windows: the system's library exports only
// 1.1, the rest comes from the driver through SDL once a context exists.
// Include after GL/gl.h and GL/glext.h; elsewhere the functions are linked.
#pragma once

#ifdef _WIN32
#include <SDL.h>

#define TAVRO_GL_LOADED(X)                                         \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                     \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                       \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                           \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                 \
    X(PFNGLBUFFERDATAPROC, glBufferData)                           \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                     \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                     \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                     \
    X(PFNGLCREATESHADERPROC, glCreateShader)                       \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                     \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                     \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                       \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)           \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray) \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                           \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                 \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                       \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)               \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                         \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)           \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                         \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                       \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                             \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                           \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)

#define TAVRO_GL_DECLARE(type, name) inline type tavro_##name = nullptr;
TAVRO_GL_LOADED(TAVRO_GL_DECLARE)
#undef TAVRO_GL_DECLARE

// False when the driver lacks one of them.
inline bool LoadGlFunctions() {
    bool ok = true;
#define TAVRO_GL_LOAD(type, name) \
    ok = (tavro_##name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name))) != nullptr && ok;
    TAVRO_GL_LOADED(TAVRO_GL_LOAD)
#undef TAVRO_GL_LOAD
    return ok;
}

#define glActiveTexture tavro_glActiveTexture
#define glAttachShader tavro_glAttachShader
#define glBindBuffer tavro_glBindBuffer
#define glBindVertexArray tavro_glBindVertexArray
#define glBufferData tavro_glBufferData
#define glBufferSubData tavro_glBufferSubData
#define glCompileShader tavro_glCompileShader
#define glCreateProgram tavro_glCreateProgram
#define glCreateShader tavro_glCreateShader
#define glDeleteBuffers tavro_glDeleteBuffers
#define glDeleteProgram tavro_glDeleteProgram
#define glDeleteShader tavro_glDeleteShader
#define glDeleteVertexArrays tavro_glDeleteVertexArrays
#define glEnableVertexAttribArray tavro_glEnableVertexAttribArray
#define glGenBuffers tavro_glGenBuffers
#define glGenVertexArrays tavro_glGenVertexArrays
#define glGetProgramiv tavro_glGetProgramiv
#define glGetShaderInfoLog tavro_glGetShaderInfoLog
#define glGetShaderiv tavro_glGetShaderiv
#define glGetUniformLocation tavro_glGetUniformLocation
#define glLinkProgram tavro_glLinkProgram
#define glShaderSource tavro_glShaderSource
#define glUniform1i tavro_glUniform1i
#define glUseProgram tavro_glUseProgram
#define glVertexAttribPointer tavro_glVertexAttribPointer
#else
inline bool LoadGlFunctions() { return true; }
#endif
