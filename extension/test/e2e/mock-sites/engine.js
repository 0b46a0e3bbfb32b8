// The mock site engine: a small scripted chat site running in the page's own world. On a
// send (Enter in the prompt box or a click on the send control) it appends the user turn,
// shows the site's stop control, streams the reply in chunks over a few seconds (with the
// status lines, reasoning and progress cards the site has), then finalises it the way the
// site does. window.__mock records what happened for the test.
(function mockSiteEngine() {
  // The test runner also loads every file under test/; the engine only runs in a page.
  if (typeof window === 'undefined' || !window.__mockSiteConfig) return;
  var config = window.__mockSiteConfig;
  var doc = document;
  var site = config.site;
  var turn = 100;
  var mock = { sends: [], finished: [], site: site };
  window.__mock = mock;

  function $(sel) {
    return doc.querySelector(sel);
  }
  function html(el, markup) {
    el.insertAdjacentHTML('beforeend', markup);
    return el.lastElementChild;
  }
  function paragraphs(text) {
    return text.split('\n').map(function (p) { return '<p>' + p + '</p>'; }).join('\n');
  }

  // Per site: where the prompt is, how turns look, the stop control, the finished answer.
  var adapters = {
    chatgpt: {
      prompt: '#prompt-textarea',
      send: '[data-testid="send-button"]',
      promptText: function (el) { return el.textContent; },
      clear: function (el) { el.textContent = ''; },
      user: function (id, text) {
        html($('#thread'), '<div data-chatgpt-search-unit-key="' + id + ':' + (turn++) + ':user"><div data-user-message-bubble="true">' + text + '</div></div>');
      },
      start: function (id) {
        return html($('#thread'), '<div data-chatgpt-assistant-response="" data-chatgpt-search-unit-key="' + id + ':' + (turn++)
          + ':assistant" data-chatgpt-search-message-ids="m-' + id + '"><div data-response-body=""><p>Thinking</p></div></div>');
      },
      write: function (el, text) { el.firstElementChild.innerHTML = paragraphs(text); },
      finish: function (el, text, id) {
        el.firstElementChild.innerHTML = paragraphs(text);
        el.firstElementChild.setAttribute('data-response-body', 'resp-' + id);
        el.setAttribute('data-final-response', '');
      },
      busy: function (on) {
        var stop = $('#stop');
        if (on && !stop) html($('form'), '<button id="stop" type="button" aria-label="Stop streaming">Stop</button>');
        if (!on && stop) stop.remove();
      },
    },
    // ChatGPT's older layout, answering as a reasoning model: an opener, a "Thought for"
    // divider, then the answer below it.
    'chatgpt-legacy': {
      prompt: '#prompt-textarea',
      send: '[data-testid="send-button"]',
      promptText: function (el) { return el.value; },
      clear: function (el) { el.value = ''; },
      user: function (id, text) {
        html($('#thread'), '<article data-testid="conversation-turn-' + (turn++) + '"><div data-message-author-role="user"><div>'
          + text + '</div></div></article>');
      },
      start: function () {
        return html($('#thread'), '<article data-testid="conversation-turn-' + (turn++) + '"><div data-message-author-role="assistant">'
          + '<div class="markdown"><p>I\'ll check the official docs first.</p></div></div></article>').firstElementChild;
      },
      write: function (el, text) {
        if (!el.querySelector('.answer')) html(el, '<div><button>Thought for 3 seconds</button></div><div class="markdown answer"></div>');
        el.querySelector('.answer').innerHTML = paragraphs(text);
      },
      finish: function (el, text) {
        adapters['chatgpt-legacy'].write(el, text);
        html(el, '<button aria-label="Copy">Copy</button>');
      },
      busy: function (on) { adapters.chatgpt.busy(on); },
    },
    claude: {
      prompt: '[data-testid="chat-input"] .ProseMirror',
      send: '[aria-label="Send message"]',
      promptText: function (el) { return el.textContent; },
      clear: function (el) { el.innerHTML = '<p></p>'; },
      user: function (id, text) { html($('main'), '<div data-testid="user-message"><p>' + text + '</p></div>'); },
      start: function () {
        return html($('main'), '<assistant-message><span class="sr-only">Claude responded: </span><div data-transcript-engine-root>'
          + '<div class="standard-markdown"></div></div></assistant-message>');
      },
      write: function (el, text) { el.querySelector('.standard-markdown').innerHTML = paragraphs(text); },
      finish: function (el, text) {
        el.querySelector('.standard-markdown').innerHTML = paragraphs(text);
        el.querySelector('.sr-only').textContent = 'Claude responded: ' + text.split('\n')[0];
        html(el, '<div class="row"><button aria-label="Copy">Copy</button><button aria-label="Retry">Retry</button></div>');
      },
      busy: function (on) { $('#composer-stop').hidden = !on; },
    },
    deepseek: {
      prompt: '#chat-input',
      send: '#send',
      promptText: function (el) { return el.value; },
      clear: function (el) { el.value = ''; },
      user: function (id, text) { html($('#chat'), '<div class="ds-message"><div class="fbb737a4">' + text + '</div></div>'); },
      start: function () {
        return html($('#chat'), '<div class="ds-message"><div class="ds-think-content"><div class="ds-markdown">'
          + '<p class="ds-markdown-paragraph">Deconstruct the user request: they want a short answer.</p></div></div>'
          + '<div class="ds-markdown answer"></div></div>');
      },
      write: function (el, text) {
        el.querySelector('.answer').innerHTML = text.split('\n').map(function (p) {
          return '<p class="ds-markdown-paragraph">' + p + '</p>';
        }).join('\n');
      },
      finish: function (el, text) { adapters.deepseek.write(el, text); },
      // DeepSeek's stop control counts even hidden, so it only exists while generating.
      busy: function (on) {
        var stop = $('#stop');
        if (on && !stop) html($('.composer'), '<button id="stop" aria-label="Stop generating">Stop</button>');
        if (!on && stop) stop.remove();
      },
    },
    gemini: {
      prompt: '#editor-host',
      send: '#send',
      promptText: function () { return window.__geminiEditor.textContent; },
      clear: function () { window.__geminiEditor.textContent = ''; },
      user: function (id, text) {
        html($('.chat-history'), '<div class="conversation-container"><user-query><span class="cdk-visually-hidden">You said</span><p>' + text + '</p></user-query></div>');
      },
      start: function () {
        return html($('.chat-history .conversation-container:last-child'), '<model-response><span class="cdk-visually-hidden">Gemini said</span>'
          + '<message-content><div class="markdown"><p>Show thinking</p></div></message-content></model-response>');
      },
      write: function (el, text) { el.querySelector('.markdown').innerHTML = paragraphs(text); },
      finish: function (el, text) { adapters.gemini.write(el, text); },
      busy: function (on) {
        $('#send').setAttribute('aria-label', on ? 'Stop response' : 'Send message');
      },
    },
    grok: {
      prompt: 'textarea[aria-label="Ask Grok anything"]',
      send: 'button[type="submit"]',
      promptText: function (el) { return el.value; },
      clear: function (el) { el.value = ''; },
      user: function (id, text) { html($('#chat'), '<div class="message-bubble bg-surface-l1"><p>' + text + '</p></div>'); },
      start: function () {
        return html($('#chat'), '<div class="message-bubble"><div class="response-content-markdown">'
          + '<p>Searching the web · 1s</p>\n<p>Searched the web</p>\n<p>8 results</p></div></div>');
      },
      write: function (el, text) {
        el.innerHTML = '<div class="stream">' + text.split('\n').map(function (p, i) {
          return '<p class="' + (i === 0 ? 'streamdown-first-block' : 'streamdown-block') + '">' + p + '</p>';
        }).join('\n') + '</div>';
      },
      finish: function (el, text) {
        adapters.grok.write(el, text);
        html(el, '<button aria-label="Copy">Copy</button>');
      },
      busy: function (on) {
        var stop = $('#stop');
        if (on && !stop) html($('#chat'), '<button id="stop" aria-label="Stop">Stop</button>');
        if (!on && stop) stop.remove();
      },
    },
  };
  var a = adapters[site === 'chatgpt' && config.layout === 'legacy' ? 'chatgpt-legacy' : site];

  // A framework-controlled text area, as React renders one: the draft the site sends is its
  // own state, updated from input events only when the value differs from the one the
  // framework last wrote through the element's own value property. A script that assigns
  // the value and fires an input event is ignored; the native setter plus an input event
  // (what a user's typing amounts to) is seen.
  if (config.controlled && $(a.prompt) && $(a.prompt).tagName === 'TEXTAREA') {
    var field = $(a.prompt);
    var native = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value');
    var tracked = '';
    var draft = '';
    Object.defineProperty(field, 'value', {
      configurable: true,
      get: function () { return native.get.call(field); },
      set: function (v) { tracked = String(v); native.set.call(field, v); },
    });
    field.addEventListener('input', function () {
      var now = native.get.call(field);
      if (now === tracked) return;
      tracked = now;
      draft = now;
    });
    a = Object.assign({}, a, {
      promptText: function () { return draft; },
      clear: function () { tracked = ''; draft = ''; native.set.call(field, ''); },
    });
    mock.controlled = true;
  }
  // The benchmark builds long conversations with the same markup.
  mock.adapter = a;

  function replyFor(prompt) {
    return 'Here is the answer to ' + prompt + '.\nIt has a second paragraph with more detail.\nAnd a short closing line.';
  }

  function send() {
    var box = $(a.prompt);
    var prompt = (a.promptText(box) || '').trim();
    if (!prompt) return;
    a.clear(box);
    var id = 'p' + (turn++);
    mock.sends.push(prompt);
    if (site === 'chatgpt' && location.pathname === '/') {
      // A brand-new chat: a temporary local id first, the server's id a moment later.
      setTimeout(function () { history.pushState({}, '', '/c/local-chatgpt%3A' + id); }, 200);
      setTimeout(function () { history.replaceState({}, '', '/c/server-' + id); }, 900);
    } else if ((site === 'claude' && location.pathname === '/new') || (site === 'grok' && location.pathname === '/')) {
      // A brand-new chat gets its conversation address once the prompt is on its way.
      setTimeout(function () { history.pushState({}, '', '/chat/' + id); }, 200);
    }
    a.user(id, prompt);
    a.busy(true);
    var el = a.start(id);
    var text = replyFor(prompt);
    var words = text.split(' ');
    var shown = 0;
    var step = Math.ceil(words.length / (config.chunks || 6));
    var timer = setInterval(function () {
      shown = Math.min(words.length, shown + step);
      a.write(el, words.slice(0, shown).join(' '));
      if (shown >= words.length) {
        clearInterval(timer);
        setTimeout(function () {
          a.finish(el, text, id);
          a.busy(false);
          mock.finished.push(text);
        }, config.chunkMs || 350);
      }
    }, config.chunkMs || 350);
  }

  doc.addEventListener('keydown', function (e) {
    if (e.key === 'Enter' && !e.shiftKey && e.target.closest && e.target.closest(a.prompt)) {
      e.preventDefault();
      send();
    }
  });
  doc.addEventListener('click', function (e) {
    if (e.target.closest && e.target.closest(a.send)) {
      e.preventDefault();
      send();
    }
  });
  // The conversation title the site shows above the chat (Claude and Grok name a new chat
  // a moment after its first reply).
  function setTitle(text) {
    document.title = text;
    var el = $('#chat-title');
    if (!el) {
      el = doc.createElement('div');
      el.id = 'chat-title';
      doc.body.insertBefore(el, doc.body.firstChild);
    }
    el.textContent = text;
  }

  mock.send = send;
  mock.setTitle = setTitle;
  mock.replyFor = replyFor;
}());
