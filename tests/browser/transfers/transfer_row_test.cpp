/*
 * Checks what a transfer-list row shows for each transmission state and file state of its record:
 * the state text and its colour, the state button's image, visibility and progress ring, and the
 * size label. The fixture makes one cell, and show() sets a record on it and lays it out. record()
 * fills in a PDF whose total is 3 MB with 1.5 MB done, so a partly done row reads 1.50 MB/3.0MB
 * with a ring of 0.5. Further tests cover a state outside the known range, a zero size, a missing
 * total, and a tap on the state button that goes to the delegate.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "browser/transfers/transfer_row.h"
#include "core/record/hv_file_list_model.h"
#include "kit/foundation/bundle.h"
#include "kit/testing/testing.h"
#include "kit/ui/image.h"
#include "kit/ui/label.h"

namespace {

using kit::ui::Color;

// Counts button taps and moves the tapped row's record to the transferring state, so the test can
// see how the row restyles after the delegate returns.
class Taps : public HVTransTableViewCellDelegate {
public:
    int taps = 0;
    void updateCellofState(HVTransTableViewCell& cell) override
    {
        ++taps;
        cell.fileModel->setTransmissionState(HVTransmissionStateTransferring);
    }
};

class TransferRow : public kit::testing::KitTest {
protected:
    std::shared_ptr<HVTransTableViewCell> cell;

    void SetUp() override
    {
        KitTest::SetUp();
        kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
        cell = HVTransTableViewCell::create();
    }

    // 1572864 of 3145728 bytes is 1.5 MB of 3 MB, which gives the size text 1.50 MB/3.0MB and
    // progress 1572864 / 3145728 = 0.5 in the partly done states.
    std::shared_ptr<HVFileListModel> record(int state, int fileState)
    {
        auto model = HVFileListModel::create();
        model->setFileName(std::string("/docs/report.pdf"));
        model->setFileSize(std::string("3145728"));
        model->setTransFileSize(std::string("3145728"));
        model->setFinishSize(std::string("1572864"));
        model->setFileTaskId(std::string("TASK-1"));
        model->setTransmissionState(state);
        model->setFileState(fileState);
        return model;
    }
    // Does not call setNeedsLayout; where only the record's state changes, tests call
    // setNeedsLayout themselves before laying out.
    void show(const std::shared_ptr<HVFileListModel>& model)
    {
        cell->currentFileModel(model);
        cell->layoutIfNeeded();
    }
};

// Reading the table by row: state 0 hides the size, states 1 to 3 show done/total with a half
// ring, state 4 shows only the total with the button hidden and an empty ring, and state 5 shows
// the network message in red with the size hidden but keeps the 0.5 ring. File states 7 and 9 give
// "uploading" and file state 6 gives "downloading".
TEST_F(TransferRow, EachStateShowsItsTextColourImageAndSize)
{
    const Color red = Color::rgb(1, 0, 0);
    const Color grey = Color::lightGray();
    struct Case {
        int state;
        int fileState;
        const char* text;
        Color colour;
        const char* image;
        bool buttonShown;
        const char* size; // nullptr: hidden
        double progress;
    };
    const Case cases[] = {
        { 0, 7, "Waiting", grey, "Wait_dengdai", true, nullptr, 0 },
        { 1, 7, "uploading", grey, "Transmission_chuanshu", true, "1.50 MB/3.0MB", 0.5 },
        { 1, 9, "uploading", grey, "Transmission_chuanshu", true, "1.50 MB/3.0MB", 0.5 },
        { 1, 6, "downloading", grey, "Transmission_chuanshu", true, "1.50 MB/3.0MB", 0.5 },
        { 2, 6, "time out", grey, "Begin_kaishi", true, "1.50 MB/3.0MB", 0.5 },
        { 3, 6, "Transmission error", red, "Retry_chongshi", true, "1.50 MB/3.0MB", 0.5 },
        { 4, 7, "carry out", grey, "Transmission_chuanshu", false, "3.0MB", 0 },
        { 5, 7, "Transfer failed, please check your network connection.", red, "Retry_chongshi", true, nullptr, 0.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + " fileState " + std::to_string(c.fileState));
        // A fresh cell for each case, so no text, colour or hidden flag carries over from the case
        // before.
        cell = HVTransTableViewCell::create();
        show(record(c.state, c.fileState));
        EXPECT_EQ(cell->nameLable->text(), "report.pdf");
        EXPECT_EQ(cell->taskId, "TASK-1");
        EXPECT_EQ(cell->stateLable->text(), c.text);
        EXPECT_EQ(cell->stateLable->textColor(), c.colour);
        ASSERT_NE(cell->stateBtnImage->image(), nullptr);
        EXPECT_EQ(cell->stateBtnImage->image()->name(), c.image);
        EXPECT_EQ(cell->stateBtnImage->isHidden(), !c.buttonShown);
        EXPECT_EQ(cell->sizeLable->isHidden(), c.size == nullptr);
        if (c.size) {
            EXPECT_EQ(cell->sizeLable->text(), c.size);
        }
        EXPECT_DOUBLE_EQ(cell->stateBtnImage->progress(), c.progress);
    }
}

TEST_F(TransferRow, UnknownStatesAndSizesKeepWhatTheRowShowed)
{
    auto model = record(3, 6);
    show(model);
    // A state outside 0 to 5 leaves the styling as it was.
    model->setTransmissionState(6);
    // Changing the record alone does not restyle the row; the forced layout is what makes it read
    // state 6, which it then leaves unstyled.
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->stateLable->text(), "Transmission error");
    EXPECT_EQ(cell->stateLable->textColor(), Color::rgb(1, 0, 0));

    // A record of size 0 hides the size; an unknown total gives an empty ring, not NaN.
    auto empty = record(1, 6);
    // A file size of "0" hides the size label even though half the bytes are recorded as done.
    empty->setFileSize(std::string("0"));
    show(empty);
    EXPECT_TRUE(cell->sizeLable->isHidden());
    auto unknownTotal = record(1, 6);
    // Only the transfer total is cleared; the file size and the done size keep their values.
    unknownTotal->setTransFileSize(std::nullopt);
    show(unknownTotal);
    EXPECT_DOUBLE_EQ(cell->stateBtnImage->progress(), 0);
}

// The button's touch-up-inside action calls the delegate, which moves the record to transferring.
// The text and the image follow at once, as the checks made before any layout show.
TEST_F(TransferRow, StateButtonAsksTheListAndRestylesWithoutTheColour)
{
    auto taps = std::make_shared<Taps>();
    cell->delegate = taps;
    show(record(3, 6));
    cell->stateBtnImage->sendActionsForControlEvents(kit::ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(taps->taps, 1);
    EXPECT_EQ(cell->stateLable->text(), "downloading");
    EXPECT_EQ(cell->stateBtnImage->image()->name(), "Transmission_chuanshu");
    // The red of the failed state stays until the next layout.
    EXPECT_EQ(cell->stateLable->textColor(), Color::rgb(1, 0, 0));
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->stateLable->textColor(), Color::lightGray());
}

}
