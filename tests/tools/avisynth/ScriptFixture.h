#pragma once
// Scripts written into a folder of the test's own and evaluated by a new
// engine each time: the value, the clip, or the error they give.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "Engine.h"
#include "TestKit.h"

class TScriptTest : public ::testing::Test {
  protected:
    qm_test::TTempDir Dir{"qavs-test-"};

    std::string Main() const { return Dir / "main.avs"; }

    qavs::Value Evaluate(const std::string& Script, const std::string& Name = "main.avs") {
        qm_test::WriteFile(Dir / Name, Script);
        qavs::Environment Env;
        return Env.EvaluateFile(Dir / Name);
    }

    // Null when the script's value is no clip.
    qavs::ClipPtr EvaluateClip(const std::string& Script) {
        const qavs::Value V = Evaluate(Script);
        const qavs::ClipPtr* Clip = std::get_if<qavs::ClipPtr>(&V);
        return Clip ? *Clip : nullptr;
    }

    // The message of the ScriptError that Script raises; "" when none.
    std::string ErrorOf(const std::string& Script) {
        try {
            Evaluate(Script);
        } catch (const qavs::ScriptError& Error) {
            return Error.what();
        }
        return {};
    }
};
