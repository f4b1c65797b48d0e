/*
 * Drives one converter through a libftdi context that m_ctx owns from a successful Open until
 * Close, the destructor or the next Open. List works on a context of its own, so it neither needs
 * nor disturbs an open port. Open stores its context only after each step has succeeded, so a
 * failed Open leaves the port closed, and Read and Write then fail at once.
 */
#include "Platform/FtdiPort.h"

#include <chrono>
#include <thread>

#include <ftdi.h>
#include <libusb.h>

namespace platform {

namespace {

// Short USB transfers, so a read returns to its caller's stop check quickly.
constexpr int kUsbTimeoutMs = 100;

std::string ErrorOf(ftdi_context* ctx, const char* what) {
    // The text belongs to the context, so this copy must be made before ftdi_free(ctx).
    return std::string(what) + ": " + ftdi_get_error_string(ctx);
}

}  // namespace

FtdiPort::~FtdiPort() { Close(); }

std::vector<FtdiDeviceInfo> FtdiPort::List(std::string* error) {
    std::vector<FtdiDeviceInfo> found;
    ftdi_context* ctx = ftdi_new();
    if (!ctx) {
        if (error) *error = "ftdi_new failed";
        return found;
    }
    ftdi_device_list* list = nullptr;
    // Vendor and product 0: every converter of the maker's own identifiers.
    if (ftdi_usb_find_all(ctx, &list, 0, 0) < 0) {
        if (error) *error = ErrorOf(ctx, "ftdi_usb_find_all");
        ftdi_free(ctx);
        return found;
    }
    for (ftdi_device_list* node = list; node; node = node->next) {
        FtdiDeviceInfo info;
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(node->dev, &desc) == 0) {
            info.vendor = desc.idVendor;
            info.product = desc.idProduct;
        }
        // Zeroed, so that a string the call does not fill reads as empty.
        char manufacturer[128] = {}, description[128] = {}, serial[128] = {};
        // A device whose strings cannot be read (no permission) is listed without them.
        ftdi_usb_get_strings(ctx, node->dev, manufacturer, sizeof manufacturer, description,
                             sizeof description, serial, sizeof serial);
        info.description = description;
        info.serial = serial;
        found.push_back(std::move(info));
    }
    ftdi_list_free(&list);
    ftdi_free(ctx);
    return found;
}

bool FtdiPort::Open(const FtdiDeviceInfo& info, uint32_t baud, std::string* error) {
    // The old port is given up first, even if the new one then fails to open.
    Close();
    ftdi_context* ctx = ftdi_new();
    if (!ctx) {
        if (error) *error = "ftdi_new failed";
        return false;
    }
    // The null description is not compared; the serial number tells apart devices of equal vendor
    // and product.
    if (ftdi_usb_open_desc(ctx, info.vendor, info.product, nullptr, info.serial.c_str()) < 0) {
        if (error) *error = ErrorOf(ctx, "ftdi_usb_open_desc");
        ftdi_free(ctx);
        return false;
    }
    if (ftdi_set_baudrate(ctx, int(baud)) < 0) {
        if (error) *error = ErrorOf(ctx, "ftdi_set_baudrate");
        ftdi_usb_close(ctx);
        ftdi_free(ctx);
        return false;
    }
    ctx->usb_read_timeout = kUsbTimeoutMs;
    ctx->usb_write_timeout = 1000;
    m_ctx = ctx;
    return true;
}

void FtdiPort::Close() {
    if (!m_ctx) return;
    ftdi_usb_close(m_ctx);
    ftdi_free(m_ctx);
    m_ctx = nullptr;
}

// The deadline is tested only after an empty read, so a timeoutMs of 0 still asks the chip once.
int FtdiPort::Read(uint8_t* buffer, size_t capacity, int timeoutMs) {
    if (!m_ctx) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int n = ftdi_read_data(m_ctx, buffer, int(capacity));
        if (n != 0) return n > 0 ? n : -1;
        if (std::chrono::steady_clock::now() >= end) return 0;
        // The chip answers an idle read at once with its status bytes only.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool FtdiPort::Write(const uint8_t* bytes, size_t count) {
    if (!m_ctx) return false;
    size_t done = 0;
    // One call may take only part of the bytes, so the rest is offered again. No progress counts
    // as failure, or the loop could spin; false can therefore follow a partly sent buffer.
    while (done < count) {
        int n = ftdi_write_data(m_ctx, bytes + done, int(count - done));
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace platform
