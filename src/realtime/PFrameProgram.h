// One GLSL program of the float presenter, built from a fragment shader alone (the fixed
// pipeline feeds it), and the capability probe the presenter depends on. Kept apart from the
// presenter because Qt's GL headers and GLEW's do not mix in one file.
#pragma once

#include <memory>

class QOpenGLShaderProgram;

class PFrameProgram
{
public:
    PFrameProgram();
    ~PFrameProgram();

    bool build(const char *source);
    void bind();
    void release();
    void set(const char *name, float value);
    void set(const char *name, int value);
    QOpenGLShaderProgram *program() const { return shaderProgram.get(); }

private:
    std::unique_ptr<QOpenGLShaderProgram> shaderProgram;
};

// Whether the current GL context can run the presenter; the first answer given with a current
// context is kept.
bool hasFloatDisplaySupport();
// That kept answer; false before it was given.
bool gpuDisplaySupported();
// Whether a GL context is current (the presenter's GL objects may only be deleted then).
bool glContextCurrent();
