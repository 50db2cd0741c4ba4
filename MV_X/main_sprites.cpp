// The liquid sprites: numbered files ekiimg/eki<N>.bmp beside the program.
#include "MV_X/main.h"
#include "common/PictureFile.h"
#include "common/Qmlib2002.h"
#include "platform/rtl/SysUtils.h"

// A missing file returns before anything changes, so the sprite and its preview stay as they were.
void TMainForm::LoadEkiImage(const std::string& FileName) {
    if (!FileExists(FileName)) return;
    LoadPictureFile(FileName, *FEkiBitmap);
    FEkiBitmap->SetPixelFormat(pf24bit);
    const int w = FEkiBitmap->Width(), h = FEkiBitmap->Height();
    TBitmap& preview = ui.EkiImage->Picture().Bitmap();
    preview.SetWidth(w);
    preview.SetHeight(h);
    preview.SetPixelFormat(pf24bit);
    CopyBitmap24(preview, *FEkiBitmap);
    // Drops are drawn with the new sprite from the next frame on.
    PictureChanged();
    ui.EkiGroupBox->setTitle(QString::fromStdString(Format("液のイメージ (%d x %d)", w, h)));
    ui.EkiImage->Invalidate();
}

void TMainForm::NextEkiImage() {
    // Steps to the next number and falls back to eki0 when that file is missing; for example,
    // FEkiNo 4 tries eki5, then eki0.
    FEkiNo = FEkiNo + 1;
    std::string path = FExeDir + "ekiimg/eki" + IntToStr(FEkiNo) + ".bmp";
    if (!FileExists(path)) {
        FEkiNo = 0;
        path = FExeDir + "ekiimg/eki0.bmp";
    }
    LoadEkiImage(path);
}

void TMainForm::EkiImageDblClick() {
    // -1 makes the step land on eki0.
    FEkiNo = -1;
    NextEkiImage();
}

void TMainForm::EkiChangeBitBtnClick() {
    NextEkiImage();
}

void TMainForm::EkiIroSSpeedButtonClick() {
    FEkiNo = -1;
    NextEkiImage();
}

void TMainForm::EkiIroYSpeedButtonClick() {
    // The step from 4 loads eki5, or eki0 when that file is missing; 9 and 14 likewise start at
    // eki10 and eki15.
    FEkiNo = 4;
    NextEkiImage();
}

void TMainForm::EkiIroGSpeedButtonClick() {
    FEkiNo = 9;
    NextEkiImage();
}

void TMainForm::EkiIroPSpeedButtonClick() {
    FEkiNo = 14;
    NextEkiImage();
}
