/*
 * Makes the run's encoder, through the hook's factory when one is set or as a plain TEncode, and
 * lets Setup adjust it. It then wires the Ended sink and starts the encoder. Once the run has
 * finished, TakeOutcome reads back the result, revision and output note, and logs anything that
 * escaped.
 */
#include "Unit_EncodeRun.h"

#include <exception>
#include <utility>

TEncodeRun::TEncodeRun(const TEncodeJob& Job, TUiDispatcher& Dispatcher, TRunSinks NewSinks,
                       const TEncodeRunHooks& Hooks)
    : Sinks(std::move(NewSinks)) {
    Encoder =
        Hooks.MakeEncoder
            ? Hooks.MakeEncoder(Job, Dispatcher, Sinks.Log, Sinks.Status, Sinks.Progress)
            : std::make_unique<TEncode>(Job, Dispatcher, Sinks.Log, Sinks.Status, Sinks.Progress);
    if (Hooks.Setup)
        Hooks.Setup(*Encoder);
    // A copy: the notification may outlive this object.
    Encoder->OnTerminate = Sinks.Ended;
    // Start comes last, after Setup and OnTerminate, because the encoder must be fully configured
    // before its worker runs.
    Encoder->Start();
}

void TEncodeRun::TakeOutcome(TRunOutcome& Outcome) const {
    // A crash overrides the encoder's own result, so a body that threw always reports encFailed.
    Outcome.Result = Crashed() ? encFailed : EncoderResult();
    Outcome.X264Revision = Encoder->X264Revision();
    Outcome.OutputNote = Encoder->PartialOutputNote();
    if (std::exception_ptr Fatal = Encoder->FatalException(); Fatal && Sinks.Log) {
        Sinks.Log("");
        Sinks.Log("Exception Error: " + FatalMessage(Fatal));
    }
}
