#pragma once
// A run's window for engine tests: shows nothing, keeps each message's
// title and text.

#include "engine/run/batchrun.h"

#include <QStringList>

namespace verdaks::test {

struct SilentUi : RunUi {
    QStringList titles;
    QStringList messages;  // the texts
    void showProgress() override {}
    void updateProgress(int, int, int) override {}
    void closeProgress() override {}
    void showMessage(MessageIcon, const QString& title, const QString& text) override {
        titles << title;
        messages << text;
    }
};

}  // namespace verdaks::test
