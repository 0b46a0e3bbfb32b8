#include "recognition/decoding.hpp"

#include "recognition/math/elementwise.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace tovik::recognition {

namespace {

constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();

struct Hypothesis {
  std::vector<int> tokens;
  double cumulativeLogProb = 0;
  DecoderCache cache;
};

struct Finished {
  std::vector<int> tokens;
  double cumulativeLogProb = 0;
  double score = 0;
};

void logSoftmax(std::vector<float> &x) {
  if (std::any_of(x.begin(), x.end(), [](float v) { return v != kNegativeInfinity; })) {
    math::logSoftmaxInPlace(x.data(), x.size());
  }
}

// Turns one hypothesis' raw logits into the log-probabilities it may continue with.
class StepRules {
public:
  StepRules(const DecodingContext &context, std::span<const int> prompt, const GenerateOptions &options)
      : special_(context.vocabulary.special()), suppressed_(suppressedTokens(context.vocabulary, context.config)),
        suppressedBegin_(options.suppressBlank ? context.config.suppressIdsBegin : std::vector<int>{}),
        timestamps_(!prompt.empty() && prompt.back() != special_.noTimestamps),
        timestampEnd_(static_cast<int>(context.model.dims().vocabulary) - 1),
        maxInitialTimestamp_(special_.timestampBegin + static_cast<int>(options.maxInitialTimestampIndex)) {}

  void apply(std::vector<float> &logits, const std::vector<int> &generated) const {
    const auto disable = [&logits](int from, int to) { // [from, to)
      const auto size = static_cast<int>(logits.size());
      for (int i = std::max(0, from); i < std::min(to, size); ++i) {
        logits[static_cast<std::size_t>(i)] = kNegativeInfinity;
      }
    };
    for (int id : suppressed_) {
      disable(id, id + 1);
    }
    if (generated.empty()) {
      for (int id : suppressedBegin_) {
        disable(id, id + 1);
      }
    }
    if (!timestamps_) {
      logSoftmax(logits);
      return;
    }
    const int begin = special_.timestampBegin;
    const int vocabEnd = timestampEnd_ + 1;
    disable(special_.noTimestamps, special_.noTimestamps + 1);
    bool checkTimestampMass = false;
    if (generated.empty()) {
      disable(0, begin);
      disable(maxInitialTimestamp_ + 1, vocabEnd);
    } else {
      const int last = generated.back();
      if (last >= begin) {
        const int penultimate = generated.size() >= 2 ? generated[generated.size() - 2] : last;
        if (penultimate >= begin) {
          disable(begin, vocabEnd); // a pair is closed: text or end next
        } else {
          disable(0, special_.endOfText); // an open pair: a timestamp or the end next
          checkTimestampMass = true;
        }
      } else {
        checkTimestampMass = true;
      }
      for (auto it = generated.rbegin(); it != generated.rend(); ++it) {
        if (*it >= begin) {
          disable(begin, *it); // timestamps never go back
          break;
        }
      }
    }
    logSoftmax(logits);
    if (checkTimestampMass) {
      const auto split = logits.begin() + begin;
      const float maxText = *std::max_element(logits.begin(), split);
      const float maxStamp = *std::max_element(split, logits.end());
      double sum = 0;
      for (auto it = split; it != logits.end(); ++it) {
        sum += *it == kNegativeInfinity ? 0.0 : std::exp(static_cast<double>(*it - maxStamp));
      }
      const float stampMass =
          maxStamp == kNegativeInfinity ? kNegativeInfinity : maxStamp + static_cast<float>(std::log(sum));
      if (stampMass > maxText) {
        // Only timestamps remain: renormalising them needs their own mass, not another
        // pass over the vocabulary.
        disable(0, begin);
        for (auto it = split; it != logits.end(); ++it) {
          *it -= stampMass;
        }
      }
    }
  }

private:
  SpecialTokens special_;
  std::vector<int> suppressed_;
  std::vector<int> suppressedBegin_;
  bool timestamps_;
  int timestampEnd_;
  int maxInitialTimestamp_;
};

double normalised(double cumulative, std::size_t length, float lengthPenalty) {
  if (lengthPenalty == 0.0f) {
    return cumulative;
  }
  return cumulative / std::pow(static_cast<double>(std::max<std::size_t>(1, length)), lengthPenalty);
}

std::vector<float> rowLogits(const WhisperModel &model, const float *hidden) {
  std::vector<float> logits(model.dims().vocabulary);
  model.logits(hidden, 1, logits.data());
  return logits;
}

// Feeds each hypothesis its newest token and returns one row of logits per hypothesis.
Result<std::vector<std::vector<float>>> step(const WhisperModel &model, const CrossAttention &cross,
                                             std::vector<Hypothesis> &hyps) {
  std::vector<DecoderCache *> caches;
  std::vector<int> tokens;
  for (auto &h : hyps) {
    caches.push_back(&h.cache);
    tokens.push_back(h.tokens.back());
  }
  auto hidden = model.decode(cross, caches, tokens, 1);
  if (!hidden) {
    return hidden.error();
  }
  const std::size_t v = model.dims().vocabulary;
  std::vector<float> all(hyps.size() * v);
  model.logits(hidden->data(), hyps.size(), all.data());
  std::vector<std::vector<float>> rows;
  for (std::size_t i = 0; i < hyps.size(); ++i) {
    rows.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(i * v),
                      all.begin() + static_cast<std::ptrdiff_t>((i + 1) * v));
  }
  return rows;
}

struct Candidate {
  double score;
  std::size_t parent;
  int token;
};

Result<std::vector<Finished>> beamSearch(const DecodingContext &context, const CrossAttention &cross,
                                         const StepRules &rules, Hypothesis start, std::vector<float> firstLogits,
                                         std::size_t maxNew, const GenerateOptions &options) {
  const WhisperModel &model = context.model;
  const int eot = context.vocabulary.special().endOfText;
  const std::size_t beam = std::max<std::size_t>(1, options.beamSize);
  const auto wanted = static_cast<std::size_t>(std::max(1.0f, std::round(static_cast<float>(beam) * options.patience)));
  std::vector<Hypothesis> alive;
  alive.push_back(std::move(start));
  std::vector<std::vector<float>> logits{std::move(firstLogits)};
  std::vector<Finished> finished;
  for (std::size_t s = 0; s < maxNew; ++s) {
    const bool lastStep = s + 1 == maxNew;
    const auto better = [](const Candidate &a, const Candidate &b) {
      if (a.score != b.score) {
        return a.score > b.score;
      }
      return a.parent != b.parent ? a.parent < b.parent : a.token < b.token;
    };
    // Only a hypothesis' own best 2·beam tokens can be among the best 2·beam overall, so
    // the full vocabulary is ranked per hypothesis and only those few go on.
    std::vector<Candidate> candidates;
    std::vector<Candidate> ofOne;
    for (std::size_t i = 0; i < alive.size(); ++i) {
      // The generated part only: the prompt's tokens are not the rules' business.
      rules.apply(logits[i], alive[i].tokens);
      // One pass keeping the best few in order: most tokens fail the first comparison.
      ofOne.clear();
      const std::size_t best = 2 * beam;
      for (std::size_t t = 0; t < logits[i].size(); ++t) {
        if (logits[i][t] == kNegativeInfinity) {
          continue;
        }
        const Candidate c{alive[i].cumulativeLogProb + logits[i][t], i, static_cast<int>(t)};
        if (ofOne.size() == best && !better(c, ofOne.back())) {
          continue;
        }
        ofOne.insert(std::upper_bound(ofOne.begin(), ofOne.end(), c, better), c);
        if (ofOne.size() > best) {
          ofOne.pop_back();
        }
      }
      candidates.insert(candidates.end(), ofOne.begin(), ofOne.end());
    }
    if (candidates.empty()) {
      break;
    }
    const std::size_t keep = std::min(candidates.size(), 2 * beam);
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end(),
                      better);
    // A parent's cache goes to its last continuing child by move and is copied only for
    // the others: copies grow with the text, moves do not.
    std::vector<std::size_t> continuing(alive.size(), 0);
    for (std::size_t rank = 0, taken = 0; rank < keep; ++rank) {
      const Candidate &c = candidates[rank];
      if (c.token != eot && !lastStep && taken < beam) {
        ++continuing[c.parent];
        ++taken;
      }
    }
    std::vector<Hypothesis> next;
    for (std::size_t rank = 0; rank < keep; ++rank) {
      const Candidate &c = candidates[rank];
      Hypothesis &parent = alive[c.parent];
      if (rank < beam && (c.token == eot || lastStep)) {
        Finished f{parent.tokens, c.score, 0};
        if (c.token != eot) {
          f.tokens.push_back(c.token);
        }
        f.score = normalised(c.score, f.tokens.size(), options.lengthPenalty);
        finished.push_back(std::move(f));
      } else if (c.token != eot && !lastStep && next.size() < beam) {
        Hypothesis h{parent.tokens, c.score, --continuing[c.parent] == 0 ? std::move(parent.cache) : parent.cache};
        h.tokens.push_back(c.token);
        next.push_back(std::move(h));
      }
    }
    if (finished.size() >= wanted || next.empty()) {
      break;
    }
    alive = std::move(next);
    if (options.cancelled && options.cancelled()) {
      return Error{kCancelledMessage};
    }
    auto rows = step(model, cross, alive);
    if (!rows) {
      return rows.error();
    }
    logits = std::move(rows).value();
  }
  return finished;
}

Result<std::vector<Finished>> sample(const DecodingContext &context, const CrossAttention &cross,
                                     const StepRules &rules, const Hypothesis &start,
                                     const std::vector<float> &firstLogits, std::size_t maxNew,
                                     const GenerateOptions &options) {
  const int eot = context.vocabulary.special().endOfText;
  std::mt19937_64 random(options.seed);
  std::vector<Finished> finished;
  for (std::size_t draw = 0; draw < std::max<std::size_t>(1, options.bestOf); ++draw) {
    std::vector<Hypothesis> one;
    one.push_back(start);
    std::vector<float> logits = firstLogits;
    for (std::size_t s = 0; s < maxNew; ++s) {
      Hypothesis &h = one.front();
      rules.apply(logits, h.tokens);
      // Sample from the tempered distribution; score with the untempered one.
      std::vector<double> weights(logits.size());
      const float maxLog = *std::max_element(logits.begin(), logits.end());
      for (std::size_t t = 0; t < logits.size(); ++t) {
        weights[t] = logits[t] == kNegativeInfinity
                         ? 0.0
                         : std::exp(static_cast<double>(logits[t] - maxLog) / static_cast<double>(options.temperature));
      }
      std::discrete_distribution<int> pick(weights.begin(), weights.end());
      const int token = pick(random);
      h.cumulativeLogProb += logits[static_cast<std::size_t>(token)];
      if (token == eot) {
        break;
      }
      h.tokens.push_back(token);
      if (s + 1 == maxNew) {
        break;
      }
      if (options.cancelled && options.cancelled()) {
        return Error{kCancelledMessage};
      }
      auto rows = step(context.model, cross, one);
      if (!rows) {
        return rows.error();
      }
      logits = std::move(rows->front());
    }
    Finished f{one.front().tokens, one.front().cumulativeLogProb, 0};
    f.score = normalised(f.cumulativeLogProb, f.tokens.size(), options.lengthPenalty);
    finished.push_back(std::move(f));
  }
  return finished;
}

} // namespace

std::vector<int> suppressedTokens(const Vocabulary &vocabulary, const WhisperConfig &config) {
  const auto &s = vocabulary.special();
  std::vector<int> ids = config.suppressIds;
  ids.insert(ids.end(), {s.transcribe, s.translate, s.startOfTranscript, s.startOfPrevious, s.startOfLm, s.noSpeech});
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

Result<GenerateResult> generate(const DecodingContext &context, const CrossAttention &cross,
                                std::span<const int> prompt, const GenerateOptions &options) {
  const WhisperModel &model = context.model;
  const auto &special = context.vocabulary.special();
  const auto sot = std::find(prompt.begin(), prompt.end(), special.startOfTranscript);
  if (sot == prompt.end()) {
    return Error{"decoder prompt has no start-of-transcript token"};
  }
  const std::size_t textContext = model.dims().textContext;
  if (prompt.size() >= textContext) {
    return Error{"decoder prompt is longer than the model's text context"};
  }
  // As the reference: at most half the context, and never past its end.
  std::size_t maxNew = std::min(textContext / 2, textContext - (prompt.size() - 1));
  if (options.maxNewTokens) {
    maxNew = std::min(maxNew, *options.maxNewTokens);
  }

  Hypothesis start{{}, 0, model.newCache()};
  DecoderCache *caches[] = {&start.cache};
  auto hidden = model.decode(cross, caches, prompt, prompt.size());
  if (!hidden) {
    return hidden.error();
  }
  const std::size_t w = model.dims().model;
  const auto sotIndex = static_cast<std::size_t>(sot - prompt.begin());
  std::vector<float> sotLogits = rowLogits(model, hidden->data() + sotIndex * w);
  logSoftmax(sotLogits);
  GenerateResult result;
  result.noSpeechProb = std::exp(sotLogits[static_cast<std::size_t>(special.noSpeech)]);
  std::vector<float> firstLogits = rowLogits(model, hidden->data() + (prompt.size() - 1) * w);

  const StepRules rules(context, prompt, options);
  auto finished = options.temperature > 0
                      ? sample(context, cross, rules, start, firstLogits, maxNew, options)
                      : beamSearch(context, cross, rules, std::move(start), std::move(firstLogits), maxNew, options);
  if (!finished) {
    return finished.error();
  }
  if (finished->empty()) {
    return result; // nothing could be generated: an empty text
  }
  const auto best = std::max_element(finished->begin(), finished->end(),
                                     [](const Finished &a, const Finished &b) { return a.score < b.score; });
  result.tokens = best->tokens;
  result.score = static_cast<float>(best->score);
  result.cumulativeLogProb = static_cast<float>(best->cumulativeLogProb);
  return result;
}

Result<std::string> detectLanguage(const DecodingContext &context, const CrossAttention &cross) {
  const auto &langIds = context.config.langIds;
  if (langIds.empty()) {
    return Error{"model cannot detect languages"};
  }
  DecoderCache cache = context.model.newCache();
  DecoderCache *caches[] = {&cache};
  const int sot[] = {context.vocabulary.special().startOfTranscript};
  auto hidden = context.model.decode(cross, caches, sot, 1);
  if (!hidden) {
    return hidden.error();
  }
  const auto logits = rowLogits(context.model, hidden->data());
  int best = -1;
  float bestLogit = kNegativeInfinity;
  for (int id : langIds) {
    if (id < 0 || static_cast<std::size_t>(id) >= logits.size()) {
      return Error{"model config names a language token outside the vocabulary"};
    }
    if (best < 0 || logits[static_cast<std::size_t>(id)] > bestLogit) {
      best = id;
      bestLogit = logits[static_cast<std::size_t>(id)];
    }
  }
  const std::string &token = context.vocabulary.token(best);
  if (token.size() < 5 || token.rfind("<|", 0) != 0) {
    return Error{"model config names a language token that is not one"};
  }
  return token.substr(2, token.size() - 4);
}

} // namespace tovik::recognition
