/*
 * Each double records the call first and only then answers from the front of its queue, so a test
 * lines up answers in call order and reads back what was asked; an exhausted queue gives the
 * default.
 */
#include "tests/support/TestServices.h"

#include <QDialog>

int ScriptedMessageBoxes::Show(QWidget* owner, const std::string& text, const std::string& caption,
                               unsigned flags)
{
    boxes.push_back(Box{owner, text, caption, flags});
    // A nested Show pushes onto boxes and may reallocate it, so the hook is handed a copy rather
    // than a reference into the vector.
    const Box shown = boxes.back();  // the hook may show further boxes
    if (whileShowing)
        whileShowing(shown);
    if (answers.empty())
        return IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

bool ScriptedFileDialogs::Choose(QWidget* owner, const FileDialogRequest& request, std::string& path)
{
    requests.push_back(Request{owner, request});
    if (answers.empty())
        return false;
    const std::optional<std::string> answer = answers.front();
    answers.pop_front();
    if (!answer)
        return false;
    path = *answer;
    return true;
}

int ScriptedDialogRunner::Run(QDialog& dialog)
{
    dialogsRun.push_back(&dialog);
    if (steps.empty())
        return QDialog::Rejected;
    // Popping before the call lets a step that runs another dialog take the following step.
    const std::function<int(QDialog&)> step = std::move(steps.front());
    steps.pop_front();
    return step(dialog);
}
