// Word lists of the nine Latin-script languages a reply can be recognised in. Row order
// matters: it breaks ties between equal scores.
export const TOVIK_TTS_LANGUAGE_PROFILES = Object.freeze([
  {
    code: 'en',
    distinct: "hello thanks please because should would could which where when there their about through these those very here what why how really today tomorrow you're i've we're won't don't",
    common: 'the and you are your this that with from have will was were for but not can the is it to of in on a an as at be we they our my me do did',
  },
  {
    code: 'it',
    distinct: 'ciao grazie prego buongiorno buonasera arrivederci questo questa questi queste sono siamo avete perché perche quindi allora molto anche oggi domani davvero vorrei possiamo possiamo facciamo della degli delle nella nello grazie mille',
    common: 'che non con per una uno il lo la gli le di da del dei dei e io tu lei noi voi loro come quando dove',
  },
  {
    code: 'es',
    distinct: 'hola gracias buenos buenas días dias mañana manana quiero quieres puedes podemos estoy estás estas estamos también tambien porque entonces ahora nunca siempre aquí aqui ustedes nosotros necesito nuestra vuestra',
    common: 'que por para con una uno los las el la de del en es son y yo tu usted no si como cuando donde',
  },
  {
    code: 'fr',
    distinct: "bonjour merci beaucoup pourquoi aujourd'hui aujourd demain comment est-ce pouvez pourriez voudrais aussi alors encore toujours jamais maintenant voici voilà voila puisque lorsque nous sommes vous êtes etes",
    common: 'les des une un dans avec pour sur que qui est sont ne pas je tu vous nous elle elles il ils de la le et en',
  },
  {
    code: 'de',
    distinct: 'hallo danke bitte guten morgen guten tag heute morgen warum vielleicht tatsächlich wirklich natürlich natürlich können konnen kannst nicht auch ich habe ich bin wir sind wie geht ihnen ihnen',
    common: 'der die das und ist ein eine ich du sie wir ihr nicht mit für fur von zu auf bei im den dem des auch oder',
  },
  {
    code: 'pt',
    distinct: 'olá ola obrigado obrigada você voce vocês voces muito também tambem hoje amanhã amanha quero queremos gostaria agora então entao porque podemos estou está esta estão estao obrigado pela',
    common: 'que para com uma um os as de do da dos das e eu tu ele ela nós nos vocês nao não por em no na',
  },
  {
    code: 'nl',
    distinct: 'hallo bedankt dankjewel alsjeblieft vandaag morgen eigenlijk misschien natuurlijk waarom graag kunnen kunnen we zijn jullie hebben helemaal echter ondanks terwijl',
    common: 'het een de en dat die zijn niet voor met ik jij wij u mijn jouw ons van in op aan als ook',
  },
  {
    code: 'pl',
    distinct: 'cześć czesc dziękuję dziekuje proszę prosze dzisiaj jutro dlaczego możesz mozesz możemy mozemy jesteśmy jestesmy bardzo ponieważ poniewaz również rowniez także teraz',
    common: 'jest nie to na się sie oraz dla jak czy czy w z ze i do od ale ten ta tego',
  },
  {
    code: 'tr',
    distinct: 'merhaba teşekkür teşekkur ederim lütfen lutfen bugün bugun yarın yarin neden nasıl nasil şimdi simdi çünkü cunku olabilir misiniz teşekkürler çok cok sizin bizim',
    common: 'bir ve bu şu su ile için icin değil degil ben sen siz biz var yok da de olan',
  },
]);

// NFKD without combining marks, so "perché" in a list matches the token "perche".
export function stripMarks(text) {
  return String(text).normalize('NFKD').replace(/[\u0300-\u036f]/g, '');
}

function wordSet(words) {
  return new Set(words.split(/\s+/).filter(Boolean).map(stripMarks));
}

export const TOVIK_TTS_PROFILE_SETS = Object.freeze(
  TOVIK_TTS_LANGUAGE_PROFILES.map((p) => Object.freeze({ code: p.code, distinct: wordSet(p.distinct), common: wordSet(p.common) })),
);
