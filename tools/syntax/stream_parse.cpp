// SPDX-License-Identifier: BSD-2-Clause
#include "syntax/stream_parse.h"

#include <memory>

#include "syntax/parser.h"

namespace inspect {

bool parseAll(input::Demuxer &in, const InputOptions &options, StreamObserver &observer,
              SyntaxSink &consumer)
{
    ParserOptions parserOptions;
    parserOptions.ringBytes = options.ringBytes;
    parserOptions.trace = options.trace;
    std::unique_ptr<StreamParser> parser;
    int64_t endBit = 0, errors = 0;
    bool readable = true;
    const auto pass = [&](const ParseResult &result) {
        for (const SyntaxError &e : result.errors)
            observer.error(e);
        errors += static_cast<int64_t>(result.errors.size());
    };
    input::Event event;
    while (in.next(event)) {
        if (event.kind == input::Event::Kind::Piece) {
            if (parser) {
                pass(parser->parse(event.piece));
                endBit = event.piece.bitBase + static_cast<int64_t>(event.piece.data.size()) * 8;
            }
            continue;
        }
        observer.input(event);
        if (event.kind == input::Event::Kind::Notice) {
            ++errors;
            readable = readable && !event.notice.unreadable;
        } else if (event.kind == input::Event::Kind::Stream) {
            MadeParser made = makeParser(event.stream, parserOptions, observer, consumer);
            pass(made.result);
            if (!made.parser)
                break;
            parser = std::move(made.parser);
        }
    }
    if (parser)
        pass(parser->finish(endBit, errors > 0));
    if (errors == 0 && (!parser || parser->frames() == 0))
        observer.error(SyntaxError{-1, 0, false, "no frames found"});
    return readable;
}

bool parseFile(const std::string &path, const InputOptions &options, StreamObserver &observer,
               SyntaxSink &consumer)
{
    input::Options inputOptions;
    inputOptions.stream = options.stream;
    const std::unique_ptr<input::Demuxer> in = input::openFile(path, inputOptions);
    return parseAll(*in, options, observer, consumer);
}

bool parseData(std::span<const uint8_t> data, const InputOptions &options, StreamObserver &observer,
               SyntaxSink &consumer)
{
    input::Options inputOptions;
    inputOptions.stream = options.stream;
    const std::unique_ptr<input::Demuxer> in = input::openMemory(data, inputOptions);
    return parseAll(*in, options, observer, consumer);
}

}  // namespace inspect
