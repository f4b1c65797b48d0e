/*
 * Searches a folder tree for pictures, lists their full paths and previews the selected one. The
 * root folder and caption must be set before OnInitDialog runs, because that is where the search
 * is done and the list filled. From then on a change of selection drives everything: it looks up
 * the path, loads the file, scales it for display and decides whether OK is enabled. The selected
 * path is the result for the caller.
 */
#include "Strivel/Settings/BrowseImages.h"

#include <QLabel>
#include <QListWidget>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Shared/Dialogs/BigMessageBox.h"

namespace fs = std::filesystem;

namespace {

bool IsPictureName(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".bmp" || ext == ".jpg" || ext == ".BMP" || ext == ".JPG";
}

// Recursive and depth-first, adding to one shared vector. The root is depth 0, so a folder 16
// levels below it is still read and one at 17 is not.
void Search(const fs::path& folder, int depth, std::vector<fs::path>& out) {
    if (depth > CDlgBrowseImages::kMaxDepth) return;
    std::error_code ec;
    // A folder that can't be opened, or an increment that fails, ends the loop for that folder
    // only; paths already found stay in `out`.
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        // symlink_status describes the link itself, so a linked folder can't cause a cycle, and a
        // linked picture is left out too.
        const fs::file_status status = it->symlink_status(ec);
        if (ec) continue;
        if (fs::is_directory(status)) Search(it->path(), depth + 1, out);
        else if (fs::is_regular_file(status) && IsPictureName(it->path())) out.push_back(it->path());
    }
}

}  // namespace

CDlgBrowseImages::CDlgBrowseImages(QWidget* parent) : CDlgLangBase(parent) {
    setWindowTitle("Browse Images");
    SetClientSize(640, 380);
    auto* list = new QListWidget;
    list->setSortingEnabled(true);
    AddControl(IDC_LIST, list, QRect(10, 40, 320, 280));
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    auto* picture = new QLabel;
    picture->setAlignment(Qt::AlignCenter);
    AddControl(IDC_PICTURE, picture, QRect(345, 40, kPreviewSize, kPreviewSize));
    AddControl(IDC_CAPTION, new QLabel, QRect(10, 8, 620, 26));
    AddControl(ui::IDOK, new ui::PictureButton("OK"), QRect(430, 325, 90, 50));
    AddControl(ui::IDCANCEL, new ui::PictureButton("Cancel"), QRect(530, 325, 90, 50));
}

std::vector<fs::path> CDlgBrowseImages::FindImages(const fs::path& root) {
    std::vector<fs::path> out;
    if (!root.empty()) Search(root, 0, out);
    return out;
}

// Never enlarges. One scale for both sides keeps the proportions, and fractions are cut off: 1100
// x 550 gives scale 0.25 and a 275 x 137 result.
QImage CDlgBrowseImages::Preview(const QImage& image) {
    if (image.width() <= kPreviewSize && image.height() <= kPreviewSize) return image;
    const double scale = std::min(double(kPreviewSize) / image.width(), double(kPreviewSize) / image.height());
    const QSize size(int(image.width() * scale), int(image.height() * scale));
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool CDlgBrowseImages::OnInitDialog() {
    SetBackgroundColour(DialogBackgroundColour());
    m_Images = FindImages(m_RootFolder);
    auto* list = Item<QListWidget>(IDC_LIST);
    list->clear();
    for (size_t i = 0; i < m_Images.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(m_Images[i].string()));
        // The list sorts itself, so a row number doesn't match the position in m_Images; the item
        // carries its index instead.
        item->setData(Qt::UserRole, int(i));
        list->addItem(item);
    }
    if (const auto images = ui::ImageRes::Load()) {
        if (auto* b = Item<ui::PictureButton>(ui::IDOK)) b->SetImage(images.get(), 2105);
        if (auto* b = Item<ui::PictureButton>(ui::IDCANCEL)) b->SetImage(images.get(), 2106);
    }
    if (!m_strCaption.isEmpty()) SetDlgItemText(IDC_CAPTION, m_strCaption);
    EnableItem(ui::IDOK, false);
    return true;
}

void CDlgBrowseImages::SelectPath(const fs::path& path) {
    auto* list = Item<QListWidget>(IDC_LIST);
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == QString::fromStdString(path.string())) list->setCurrentRow(row);
}

void CDlgBrowseImages::OnSelectionChanged() {
    auto* list = Item<QListWidget>(IDC_LIST);
    auto* picture = Item<QLabel>(IDC_PICTURE);
    QListWidgetItem* item = list->currentItem();
    const int index = item ? item->data(Qt::UserRole).toInt() : -1;
    // The old preview goes first, so every early return below leaves the picture empty.
    m_Preview = QImage();
    picture->clear();
    // Index -1 means there is no current item.
    if (index < 0 || size_t(index) >= m_Images.size()) {
        m_SelectedPath.clear();
        EnableItem(ui::IDOK, false);
        return;
    }
    m_SelectedPath = m_Images[size_t(index)];
    std::error_code ec;
    if (!fs::exists(m_SelectedPath, ec)) {
        EnableItem(ui::IDOK, false);
        return;
    }
    QImage image;
    // An unreadable file also drops the path, so the result never names a picture that failed to
    // load.
    if (!image.load(QString::fromStdString(m_SelectedPath.string()))) {
        m_SelectedPath.clear();
        EnableItem(ui::IDOK, false);
        CBigMessageBox box(0, this);
        box.ShowOnce("Error", "Unable to load image file", CBigMessageBox::MB_FLAG_OK, false);
        return;
    }
    m_Preview = Preview(image);
    picture->setPixmap(QPixmap::fromImage(m_Preview));
    EnableItem(ui::IDOK, true);
}
