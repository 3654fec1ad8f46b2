/*
 * Adapts an InferenceSession to WindowModel: SessionModel owns the session and hands each run's
 * window and output spans straight to it, so the worker sees only WindowModel and tests can give
 * it other models.
 */
#include "basic_pitch/window_model.h"

#include "basic_pitch/inference_session.h"

#include <utility>

namespace qvl::basic_pitch {
namespace {

class SessionModel final : public WindowModel {
public:
    explicit SessionModel(std::unique_ptr<InferenceSession> sessionToRun) : session(std::move(sessionToRun)) {}

    void run(std::span<const float, kModelWindowSamples> window,
             std::span<float, kModelOutputValues> outputs) override {
        session->run(window, outputs);
    }

private:
    std::unique_ptr<InferenceSession> session;
};

} // namespace

std::unique_ptr<WindowModel> makeSessionModel(std::unique_ptr<InferenceSession> session) {
    return std::make_unique<SessionModel>(std::move(session));
}

} // namespace qvl::basic_pitch
