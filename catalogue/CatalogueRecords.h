#pragma once

#include "catalogue/CatalogueDocument.h"
#include "catalogue/NameIndex.h"
#include "catalogue/StreamInfo.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <stop_token>

// The bytes (UTF-8) that the names and addresses of one catalogue's streams
// may take together: each is held a few times over (the record, its search
// and sort forms), so a catalogue with more is too large to hold.
constexpr std::size_t MAX_RECORD_TEXT_BYTES = 48u << 20;
// The bytes (UTF-8) that the category, language, country and type texts of
// one catalogue's streams may take together, counted for every stream: the
// records share equal texts, but the sort orders of their columns take room
// for every stream's text.
constexpr std::size_t MAX_SHARED_TEXT_BYTES = 16u << 20;

// Whether the document follows the catalogue's rules: a Streams element,
// and every Stream in it complete, their texts within
// MAX_RECORD_TEXT_BYTES and MAX_SHARED_TEXT_BYTES (the checks
// buildStreamList makes). False once the stop is requested (checked every
// few thousand streams).
bool followsRules(const CatalogueDocument &document, std::stop_token stop = {});

// The records of document, registered in indexes; a flush mark on the
// document empties the category and language indexes first. Adult records
// are kept while adultVisible is true. latestStreamId is raised to the
// highest identifier read. Throws TulException("ParseError") for a document
// that breaks the catalogue's rules; indexes and latestStreamId are then
// partly updated, and TulException("CATALOGUE_TOO_LARGE") when the texts
// the records keep would pass MAX_RECORD_TEXT_BYTES or
// MAX_SHARED_TEXT_BYTES. Large catalogues are
// built on a few threads. A stop
// request ends the build within a few thousand records with
// TulException("ConnectError").
std::shared_ptr<StreamList> buildStreamList(const CatalogueDocument &document, const std::atomic<bool> &adultVisible,
                                            CatalogueIndexes &indexes, int &latestStreamId,
                                            std::stop_token stop = {});
