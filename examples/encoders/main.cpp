// Lists the encoder components registered on this machine, then creates the
// WAVE writer the way the host does and sends it one format message: two
// channels, 16 bits per sample, 44100 samples per second.
#include <velora/MoxGrph.h>
#include <velora/VLServices.h>
#include <velora/WriterFormatMessage.h>

#include <objbase.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

int ListEncoders() {
    unsigned long count = 0;
    if (VLEnumComponents("CATEGORY_Encoder", nullptr, &count) != VLINTRFC_OK || count == 0) {
        std::printf("no encoders registered: run regsvr32 MoxEnc.mox first\n");
        return 1;
    }
    std::vector<GUID> encoders(count);
    if (VLEnumComponents("CATEGORY_Encoder", encoders.data(), &count) != VLINTRFC_OK)
        return 1;
    for (unsigned long i = 0; i < count; ++i) {
        char id[40] = {};
        char name[256] = {};
        unsigned long needed = 0;
        VLConvertCLSIDToString(encoders[i], id, sizeof id);
        VLGetComponentFriendlyName(encoders[i], name, sizeof name, &needed);
        std::printf("%s  %s\n", id, name);
    }
    return 0;
}

int SendFormat() {
    velora::CObjectFactory* factory = velora::host::FindFactory("CWAVEWriter");
    if (!factory)
        return 1;
    std::unique_ptr<velora::CBaseObject> writer(factory->CreateObject(nullptr));
    try {
        velora::host::InitializeComponent(writer.get());
    } catch (const velora::CExcept& failure) {
        // The message is the writer's fixed text; the detail says why and what to do.
        std::printf("CWAVEWriter: %s: %s\n", failure.WhatAsString(), failure.GetDetail().c_str());
        return 1;
    }
    velora::WriterFormatMessage message;
    message.SetControlType(velora::WriterFormatMessage::CONTROL_NUM_CHANNELS |
                           velora::WriterFormatMessage::CONTROL_BITS_PER_SAMPLE |
                           velora::WriterFormatMessage::CONTROL_SAMPLES_PER_SEC);
    message.SetNumChannels(2);
    message.SetBitsPerSample(16);
    message.SetSamplesPerSec(44100);
    velora::CMessage* answer = writer->MessageReceiver(&message);
    std::printf("CWAVEWriter answered message %d (2 ch, 16 bit, 44100 Hz) with %s\n",
                message.GetMessageId(), answer ? "a message" : "null");
    return answer ? 1 : 0;
}

} // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int result = ListEncoders() || SendFormat();
    CoUninitialize();
    return result;
}
