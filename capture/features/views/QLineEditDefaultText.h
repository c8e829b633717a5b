// The search field of the feature browser: a line edit that shows a grey placeholder text while it
// is empty; typing in front of the placeholder replaces it.
#pragma once

#include <QLineEdit>

class CQLineEditDefaultText : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString m_DefaultText MEMBER m_DefaultText)

public:
    explicit CQLineEditDefaultText(QWidget* parent = nullptr);

    bool IsShowingDefaultText() const { return m_showingDefault; }
    // The text the user typed: empty while the placeholder shows.
    QString GetSearchText() const { return m_showingDefault ? QString() : text(); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void OnCursorPositionChanged(int oldPos, int newPos);
    void OnTextChanged(const QString& Text);

private:
    void ShowDefaultText();

    QString m_DefaultText = QStringLiteral("Search");
    bool m_showingDefault = true;
};
