// Shared pieces of the output driver tests: an engine scene, blocks of known samples and an
// answer for the next stop question.
#pragma once

#include "output/orvOutput_qt.h"
#include "output/orvQt_buffer.h"
#include "output/orvQt_win.h"

#include <orv/core.h>
#include <orv/image.h>
#include <orv/options.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <vector>

struct TestEngine {
    orvEngine* engine = orv_init(0);
    orvScene* scene = engine ? orv_engine_scene(engine) : nullptr;
    TestEngine(int stride = 4)
    {
        if (orvOptions* options = orv_options_get(scene)) {
            options->sample_stride = stride;
            options->display_exposure = 1.0f;
            options->coarse_memory = 0;
            options->clear_before_block = 0;
            options->animation_mode = 0;
            options->animation_end = 0;
            options->preview_cell_size = 4;
        }
    }
    ~TestEngine()
    {
        if (engine)
            orv_exit(engine, 0);
    }
    orvOptions* options() { return orv_options_get(scene); }
};

// A driver object built by its installer in memory of the installer's size, as the engine does.
struct Driver {
    outqt_installer installer;
    void* memory = std::aligned_alloc(64, (installer.object_size() + 63) / 64 * 64);
    orvOutput_qt* d = static_cast<orvOutput_qt*>(installer.construct_object(nullptr, memory));
    ~Driver()
    {
        d->~orvOutput_qt();
        std::free(memory);
    }
    orvOutput_qt* operator->() { return d; }
};

// A block of w × h samples of stride floats, every sample the same unless changed.
struct TestBlock {
    std::vector<float> samples;
    orvImage_block block{};
    TestBlock(int x, int y, int w, int h, std::vector<float> sample, int cell = -1)
    {
        const int stride = static_cast<int>(sample.size());
        samples.resize(static_cast<size_t>(w) * h * stride);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = sample[i % stride];
        block = {x, y, w, h, stride, cell, samples.data()};
    }
    orvImage_block* get() { return &block; }
};

// Clicks the button with the given text in the next modal box, once it is up.
inline void answerNextQuestion(const QString& buttonText, QString* seenText = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, buttonText, seenText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (seenText)
            *seenText = box->windowTitle() + "|" + box->text();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == buttonText)
                button->click();
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

inline const std::uint8_t* bytePixel(const orvQt_buffer* buffer, int x, int yDown)
{
    return buffer->byte_image + (static_cast<size_t>(buffer->height - 1 - yDown) * buffer->width + x) * 3;
}

inline const float* floatPixel(const orvQt_buffer* buffer, int x, int yDown)
{
    return buffer->float_image + (static_cast<size_t>(buffer->height - 1 - yDown) * buffer->width + x) * buffer->c;
}
