/*
 * Wraps one Qt shader program built from a single fragment source, and answers whether the current
 * GL context can run the float display. A program is built first, then bound, given its uniforms
 * by name and released after drawing. The support answer is shared by the whole process through
 * storedFloatSupport.
 */
#include "realtime/PFrameProgram.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>

PFrameProgram::PFrameProgram() : shaderProgram(std::make_unique<QOpenGLShaderProgram>()) {}

PFrameProgram::~PFrameProgram() = default;

bool PFrameProgram::build(const char *source)
{
    return shaderProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, source) && shaderProgram->link();
}

void PFrameProgram::bind()
{
    shaderProgram->bind();
}

void PFrameProgram::release()
{
    shaderProgram->release();
}

void PFrameProgram::set(const char *name, float value)
{
    shaderProgram->setUniformValue(name, value);
}

void PFrameProgram::set(const char *name, int value)
{
    shaderProgram->setUniformValue(name, value);
}

namespace {
// The first answer with a context stands: the settings page shows it, and the view decided by it.
int storedFloatSupport = -1;
} // namespace

bool gpuDisplaySupported()
{
    return storedFloatSupport == 1;
}

bool glContextCurrent()
{
    return QOpenGLContext::currentContext() != nullptr;
}

bool hasFloatDisplaySupport()
{
    if (storedFloatSupport >= 0)
        return storedFloatSupport == 1;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    // Without a context the answer is false but is not stored, so a later call can still decide.
    // In storedFloatSupport -1 means undecided, 0 no and 1 yes.
    if (!context)
        return false;
    const bool supported =
        (context->hasExtension("GL_ARB_texture_float") || context->hasExtension("GL_ATI_texture_float")) &&
        (context->hasExtension("GL_EXT_pixel_buffer_object") || context->hasExtension("GL_ARB_pixel_buffer_object")) &&
        QOpenGLFramebufferObject::hasOpenGLFramebufferObjects() && QOpenGLShaderProgram::hasOpenGLShaderPrograms();
    storedFloatSupport = supported ? 1 : 0;
    return supported;
}
