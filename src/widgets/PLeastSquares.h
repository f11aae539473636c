// Damped least squares (Levenberg-Marquardt) with a forward-difference Jacobian, for the few
// parameters and points of a curve fit. The options are those of the classic solver:
// initial damping scale, thresholds on the gradient, the relative step and the error, the
// difference step and an iteration cap.
#pragma once

#include <functional>

struct PLeastSquaresOptions
{
    double initialDamping = 1e-3;
    double gradientThreshold = 1e-15;
    double stepThreshold = 1e-15;
    double errorThreshold = 1e-20;
    double differenceStep = 1e-6;
    int maxIterations = 1000;
};

// Why the solver stopped.
enum class PLeastSquaresStop { Gradient, Step, Error, Iterations, Singular, NotFinite };

struct PLeastSquaresResult
{
    PLeastSquaresStop stop = PLeastSquaresStop::Iterations;
    int iterations = 0;
    double error = 0.0; // sum of squared residuals at the end
};

// model(p, out) writes the model's n values for the m parameters p. Fits p (the starting
// values on entry) to the n targets and leaves the parameters where the solver ended.
PLeastSquaresResult fitLeastSquares(const std::function<void(const double *p, double *out)> &model, double *p,
                                    int m, const double *targets, int n, const PLeastSquaresOptions &options = {});
