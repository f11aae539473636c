/*
 * Fits the parameters by repeated damped linear steps. Each pass solves (J^T J + damping I) step =
 * J^T residuals with solveSpd(), tries the step and keeps it only if the squared error falls. The
 * outcome sets the next damping: little damping gives long Gauss-Newton steps, much damping gives
 * short ones along the gradient. The model runs once per parameter for a new Jacobian and once per
 * trial, so its cost governs the run time.
 */
#include "PLeastSquares.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
double squaredError(const std::vector<double> &values, const double *targets, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double e = targets[i] - values[std::size_t(i)];
        sum += e * e;
    }
    return sum;
}

// Solves the symmetric positive definite system a x = b by Cholesky; false when it is not
// positive definite (numerically singular).
bool solveSpd(std::vector<double> a, const std::vector<double> &b, std::vector<double> &x, int m)
{
    // The factor L overwrites the lower triangle of a, which is a copy, so the caller's matrix
    // stays intact. Then L y = b is solved downwards and L^T x = y upwards.
    for (int j = 0; j < m; ++j) {
        double d = a[std::size_t(j * m + j)];
        for (int k = 0; k < j; ++k)
            d -= a[std::size_t(j * m + k)] * a[std::size_t(j * m + k)];
        // Written as a negated comparison so that NaN fails too.
        if (!(d > 0.0) || !std::isfinite(d))
            return false;
        d = std::sqrt(d);
        a[std::size_t(j * m + j)] = d;
        for (int i = j + 1; i < m; ++i) {
            double s = a[std::size_t(i * m + j)];
            for (int k = 0; k < j; ++k)
                s -= a[std::size_t(i * m + k)] * a[std::size_t(j * m + k)];
            a[std::size_t(i * m + j)] = s / d;
        }
    }
    std::vector<double> y(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
        double s = b[std::size_t(i)];
        for (int k = 0; k < i; ++k)
            s -= a[std::size_t(i * m + k)] * y[std::size_t(k)];
        y[std::size_t(i)] = s / a[std::size_t(i * m + i)];
    }
    x.assign(std::size_t(m), 0.0);
    for (int i = m - 1; i >= 0; --i) {
        double s = y[std::size_t(i)];
        for (int k = i + 1; k < m; ++k)
            s -= a[std::size_t(k * m + i)] * x[std::size_t(k)];
        // Here k > i, so a[k * m + i] reads L by columns, which is L^T; the upper triangle still
        // holds the input.
        x[std::size_t(i)] = s / a[std::size_t(i * m + i)];
    }
    return true;
}
}

PLeastSquaresResult fitLeastSquares(const std::function<void(const double *p, double *out)> &model, double *p,
                                    int m, const double *targets, int n, const PLeastSquaresOptions &options)
{
    PLeastSquaresResult result;
    const auto M = std::size_t(m), N = std::size_t(n);
    std::vector<double> values(N), shifted(N), jacobian(N * M), normal(M * M), gradient(M), step(M), trial(M);

    model(p, values.data());
    double error = squaredError(values, targets, n);
    double damping = 0.0, growth = 2.0;
    result.error = error;
    if (!std::isfinite(error)) {
        // The parameters are still the starting values here.
        result.stop = PLeastSquaresStop::NotFinite;
        return result;
    }

    bool fresh = true; // the Jacobian belongs to the current parameters
    int k = 0;
    while (k < options.maxIterations) {
        if (error <= options.errorThreshold) {
            result.stop = PLeastSquaresStop::Error;
            break;
        }
        if (fresh) {
            for (int j = 0; j < m; ++j) {
                const double keep = p[j];
                // The difference step follows the parameter's size but has a floor: with the
                // default options p = 10 gives 0.001, while p = 0.001 would give 1e-7 and gets
                // 1e-6, so a parameter at zero still moves.
                const double d = std::max(std::fabs(1e-4 * keep), options.differenceStep);
                p[j] = keep + d;
                model(p, shifted.data());
                // Restored before the next column, so each column shifts one parameter alone.
                p[j] = keep;
                for (int i = 0; i < n; ++i)
                    jacobian[std::size_t(i) * M + std::size_t(j)] = (shifted[std::size_t(i)] - values[std::size_t(i)]) / d;
            }
            double largest = 0.0, diagonal = 0.0;
            for (int a = 0; a < m; ++a) {
                double g = 0.0;
                for (int i = 0; i < n; ++i)
                    g += jacobian[std::size_t(i) * M + std::size_t(a)] * (targets[i] - values[std::size_t(i)]);
                // The residual is target minus value, so this points downhill and the step is
                // added to p.
                gradient[std::size_t(a)] = g;
                largest = std::max(largest, std::fabs(g));
                for (int b = 0; b < m; ++b) {
                    double s = 0.0;
                    for (int i = 0; i < n; ++i)
                        s += jacobian[std::size_t(i) * M + std::size_t(a)] * jacobian[std::size_t(i) * M + std::size_t(b)];
                    normal[std::size_t(a) * M + std::size_t(b)] = s;
                }
                diagonal = std::max(diagonal, normal[std::size_t(a) * M + std::size_t(a)]);
            }
            if (!std::isfinite(largest)) {
                result.stop = PLeastSquaresStop::NotFinite;
                break;
            }
            if (largest <= options.gradientThreshold) {
                result.stop = PLeastSquaresStop::Gradient;
                break;
            }
            // Scaled once, from the largest diagonal entry of the first J^T J; later passes only
            // adapt it.
            if (k == 0)
                damping = options.initialDamping * diagonal;
            fresh = false;
        }

        // Counts attempts, so rejected steps and failed factorisations also use up maxIterations.
        ++k;
        // The damping goes into a copy, because a retry after a rejected step reuses the undamped
        // matrix with a larger damping.
        std::vector<double> damped = normal;
        for (std::size_t a = 0; a < M; ++a)
            damped[a * M + a] += damping;
        if (!solveSpd(damped, gradient, step, m)) {
            // More damping enlarges the diagonal and so pushes the matrix towards positive
            // definite.
            damping *= growth;
            growth *= 2.0;
            if (!std::isfinite(damping) || !std::isfinite(growth)) {
                result.stop = PLeastSquaresStop::Singular;
                break;
            }
            continue;
        }
        double stepNorm = 0.0, paramNorm = 0.0;
        for (std::size_t a = 0; a < M; ++a) {
            stepNorm += step[a] * step[a];
            paramNorm += p[a] * p[a];
        }
        // Relative to the length of the parameter vector; the tiny step itself is not applied.
        if (std::sqrt(stepNorm) <= options.stepThreshold * std::sqrt(paramNorm)) {
            result.stop = PLeastSquaresStop::Step;
            break;
        }
        for (std::size_t a = 0; a < M; ++a)
            trial[a] = p[a] + step[a];
        model(trial.data(), shifted.data());
        const double trialError = squaredError(shifted, targets, n);
        double predicted = 0.0;
        for (std::size_t a = 0; a < M; ++a)
            predicted += step[a] * (damping * step[a] + gradient[a]);
        const double gain = error - trialError;
        if (std::isfinite(trialError) && predicted > 0.0 && gain > 0.0) {
            std::copy(trial.begin(), trial.end(), p);
            // The trial's output becomes the base for the next differences, which saves one model
            // call.
            values = shifted;
            error = trialError;
            // Compares the real drop with the promised one. If they are equal, rho is 1 and
            // damping falls to a third; at half the promise rho is 0 and damping stays; near no
            // gain rho approaches -1 and damping almost doubles.
            const double rho = 2.0 * gain / predicted - 1.0;
            damping *= std::max(1.0 / 3.0, 1.0 - rho * rho * rho);
            growth = 2.0;
            fresh = true;
        } else {
            // Repeated failures raise the damping ever faster: from 1 it goes to 2, 8, then 64.
            // The parameters and the Jacobian stay as they are.
            damping *= growth;
            growth *= 2.0;
            if (!std::isfinite(damping) || !std::isfinite(growth)) {
                result.stop = PLeastSquaresStop::Singular;
                break;
            }
        }
    }
    result.iterations = k;
    result.error = error;
    return result;
}
