// What the turntable wizard asks of the render dialog: render the turntable now, show the
// dialog on its turntable output options, and refresh those options from the settings record.
// The render dialog implements it; tests pass a recorder.
#pragma once

class PVRRenderTarget
{
public:
    virtual ~PVRRenderTarget() = default;
    // True when the turntable was rendered.
    virtual bool renderVRNow() = 0;
    virtual void showVROutput() = 0;
    virtual void refreshVROutput() = 0;
};
