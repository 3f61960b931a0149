#pragma once
// The engine's view of the main window during a run: the progress window
// and the messages. Private to the window's sources.

#include "app/form1.h"
#include "app/form2.h"

namespace verdaks {

class Form1::RunUiAdapter : public RunUi {
public:
    explicit RunUiAdapter(Form1& form) : form_(form) {}

    void showProgress() override {
        delete form_.form2_;
        form_.form2_ = new Form2();
        form_.form2_->showNow();
    }
    void updateProgress(int done, int total, int remaining) override {
        if (form_.form2_)
            form_.form2_->updateProgress(done, total, remaining);
    }
    void closeProgress() override { delete form_.form2_; }
    void showMessage(MessageIcon icon, const QString& title, const QString& text) override {
        form_.message(icon, title, text);
    }

private:
    Form1& form_;
};

}  // namespace verdaks
