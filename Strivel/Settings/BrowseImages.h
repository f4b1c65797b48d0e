#pragma once

// The image browser: every BMP or JPEG file of a folder tree (normally the
// whole removable drive) in a sorted list, the selected one previewed at
// most 275 pixels wide and high; OK gives its path.

#include <QImage>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "Shared/Dialogs/DlgLangBase.h"

class CDlgBrowseImages : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int { IDD = 115, IDC_LIST = 1036, IDC_PICTURE = 1038, IDC_CAPTION = 1039 };
    static constexpr int kPreviewSize = 275;
    // How deep below the root the search goes; links are never followed.
    static constexpr int kMaxDepth = 16;

    explicit CDlgBrowseImages(QWidget* parent = nullptr);

    std::filesystem::path m_RootFolder;
    QString m_strCaption;
    std::filesystem::path m_SelectedPath;  // the picture shown; read after OK

    const std::vector<std::filesystem::path>& Images() const { return m_Images; }
    // Selects the list entry of `path` as a click would.
    void SelectPath(const std::filesystem::path& path);
    // The preview's size now (empty without a picture).
    QSize PreviewSize() const { return m_Preview.size(); }

    // The picture files under `root`: the extensions ".bmp", ".jpg", ".BMP", ".JPG" exactly.
    static std::vector<std::filesystem::path> FindImages(const std::filesystem::path& root);
    // `image` scaled by the smaller of 275/width and 275/height when either exceeds 275.
    static QImage Preview(const QImage& image);

protected:
    bool OnInitDialog() override;

private:
    void OnSelectionChanged();
    std::vector<std::filesystem::path> m_Images;
    QImage m_Preview;
};
