// The starter library: 17 areas of three prompts, each written in English and in Portuguese. What the
// two languages share (id, icon, tags, the pin on the first prompt, the variable names) is written
// once per area or prompt; only names, titles, contents and block texts are given twice.

/** One language's texts of a starter prompt; each block is [title, content]. */
export interface StarterTexts {
  title: string;
  content: string;
  blocks: ReadonlyArray<readonly [string, string]>;
}

export interface StarterPromptSource {
  tags: readonly string[];
  en: StarterTexts;
  pt: StarterTexts;
}

export interface StarterAreaSource {
  areaId: string;
  icon: string;
  name: { en: string; pt: string };
  /** The first prompt is the one installed pinned. */
  prompts: readonly [StarterPromptSource, StarterPromptSource, StarterPromptSource];
}

const lines = (...parts: string[]) => parts.join("\n");

export const STARTER_AREAS: readonly StarterAreaSource[] = [
  {
    areaId: "dev",
    icon: "💻",
    name: { en: "Development", pt: "Desenvolvimento" },
    prompts: [
      {
        tags: ["dev", "debug", "troubleshooting"],
        en: {
          title: "Quick debug",
          content: lines(
            "You are a senior engineer. Analyze the problem below and provide:",
            "1) likely root cause",
            "2) 3 hypotheses",
            "3) next diagnostic steps",
            "",
            "Problem:",
            "{{problema}}",
            "",
            "Context:",
            "{{contexto}}",
          ),
          blocks: [
            ["Suggest fix", "Also suggest code to fix the problem."],
            ["Debug commands", "Include useful commands/queries for diagnosis."],
            ["Detailed explanation", "Explain the problem in detail so I can deeply understand it."],
          ],
        },
        pt: {
          title: "Debug rápido",
          content: lines(
            "Você é um engenheiro senior. Analise o problema abaixo e:",
            "1) aponte a causa raiz provável",
            "2) levante 3 hipóteses",
            "3) indique os próximos passos de diagnóstico",
            "",
            "Problema:",
            "{{problema}}",
            "",
            "Contexto:",
            "{{contexto}}",
          ),
          blocks: [
            ["Sugerir correção", "Sugira também o código para corrigir o problema."],
            ["Comandos de debug", "Inclua comandos/queries úteis para o diagnóstico."],
            ["Explicação detalhada", "Explique o problema em detalhe para que eu o entenda a fundo."],
          ],
        },
      },
      {
        tags: ["dev", "review"],
        en: {
          title: "Objective code review",
          content: lines(
            "Review the code below objectively. Point out:",
            "1) bugs and risks",
            "2) readability problems",
            "3) concrete improvements, in order of priority",
            "",
            "Language:",
            "{{linguagem}}",
            "",
            "Code:",
            "{{codigo}}",
          ),
          blocks: [
            ["Security", "Also check the code for security vulnerabilities."],
            ["Performance", "Point out performance bottlenecks and how to remove them."],
            ["Refactored version", "Show a refactored version of the code."],
          ],
        },
        pt: {
          title: "Code review objetivo",
          content: lines(
            "Revise o código abaixo de forma objetiva. Aponte:",
            "1) bugs e riscos",
            "2) problemas de legibilidade",
            "3) melhorias concretas, em ordem de prioridade",
            "",
            "Linguagem:",
            "{{linguagem}}",
            "",
            "Código:",
            "{{codigo}}",
          ),
          blocks: [
            ["Segurança", "Verifique também vulnerabilidades de segurança no código."],
            ["Performance", "Aponte gargalos de performance e como removê-los."],
            ["Versão refatorada", "Mostre uma versão refatorada do código."],
          ],
        },
      },
      {
        tags: ["dev", "tests"],
        en: {
          title: "Write tests",
          content: lines(
            "Write automated tests for the code below.",
            "Cover the main paths, the errors and the edge cases that matter.",
            "",
            "Test framework:",
            "{{framework}}",
            "",
            "Code:",
            "{{codigo}}",
          ),
          blocks: [
            ["Edge cases", "List the edge cases covered before the tests."],
            ["Mocks", "Use mocks only for external services and explain each one."],
            ["Test data", "Include small fixtures with realistic test data."],
          ],
        },
        pt: {
          title: "Escrever testes",
          content: lines(
            "Escreva testes automatizados para o código abaixo.",
            "Cubra os caminhos principais, os erros e os casos de borda que importam.",
            "",
            "Framework de testes:",
            "{{framework}}",
            "",
            "Código:",
            "{{codigo}}",
          ),
          blocks: [
            ["Casos de borda", "Liste os casos de borda cobertos antes dos testes."],
            ["Mocks", "Use mocks só para serviços externos e explique cada um."],
            ["Dados de teste", "Inclua pequenas fixtures com dados de teste realistas."],
          ],
        },
      },
    ],
  },
  {
    areaId: "pm",
    icon: "📦",
    name: { en: "Product", pt: "Produto" },
    prompts: [
      {
        tags: ["pm", "prd", "product"],
        en: {
          title: "Quick PRD",
          content: lines(
            "Write a short PRD for the feature below with: problem, goals, users, requirements, out of scope and success metrics.",
            "",
            "Feature:",
            "{{funcionalidade}}",
            "",
            "Product context:",
            "{{contexto}}",
          ),
          blocks: [
            ["Risks", "Add the main risks and how to reduce them."],
            ["User stories", "Include the key user stories."],
            ["Open questions", "End with the open questions to answer before building."],
          ],
        },
        pt: {
          title: "PRD rápido",
          content: lines(
            "Escreva um PRD curto para a funcionalidade abaixo com: problema, objetivos, usuários, requisitos, fora de escopo e métricas de sucesso.",
            "",
            "Funcionalidade:",
            "{{funcionalidade}}",
            "",
            "Contexto do produto:",
            "{{contexto}}",
          ),
          blocks: [
            ["Riscos", "Adicione os principais riscos e como reduzi-los."],
            ["User stories", "Inclua as principais user stories."],
            ["Perguntas em aberto", "Termine com as perguntas a responder antes de construir."],
          ],
        },
      },
      {
        tags: ["pm", "qa"],
        en: {
          title: "Acceptance criteria",
          content: lines(
            "Write acceptance criteria in the Given/When/Then format for the user story below.",
            "",
            "User story:",
            "{{historia}}",
            "",
            "Business rules:",
            "{{regras}}",
          ),
          blocks: [
            ["Negative scenarios", "Include scenarios for invalid input and failures."],
            ["Test checklist", "Add a short checklist for manual testing."],
          ],
        },
        pt: {
          title: "Critérios de aceite",
          content: lines(
            "Escreva critérios de aceite no formato Dado/Quando/Então para a user story abaixo.",
            "",
            "User story:",
            "{{historia}}",
            "",
            "Regras de negócio:",
            "{{regras}}",
          ),
          blocks: [
            ["Cenários negativos", "Inclua cenários para entradas inválidas e falhas."],
            ["Checklist de testes", "Adicione um checklist curto para testes manuais."],
          ],
        },
      },
      {
        tags: ["pm", "roadmap"],
        en: {
          title: "3-phase roadmap",
          content: lines(
            "Create a 3-phase roadmap (now, next, later) for the product below, with goals and deliverables for each phase.",
            "",
            "Product:",
            "{{produto}}",
            "",
            "Main goal:",
            "{{objetivo}}",
            "",
            "Constraints:",
            "{{restricoes}}",
          ),
          blocks: [
            ["Dependencies", "Point out the dependencies between the phases."],
            ["Metrics per phase", "Define one success metric for each phase."],
          ],
        },
        pt: {
          title: "Roadmap 3 fases",
          content: lines(
            "Crie um roadmap em 3 fases (agora, próximo, depois) para o produto abaixo, com objetivos e entregas para cada fase.",
            "",
            "Produto:",
            "{{produto}}",
            "",
            "Objetivo principal:",
            "{{objetivo}}",
            "",
            "Restrições:",
            "{{restricoes}}",
          ),
          blocks: [
            ["Dependências", "Aponte as dependências entre as fases."],
            ["Métricas por fase", "Defina uma métrica de sucesso para cada fase."],
          ],
        },
      },
    ],
  },
  {
    areaId: "marketing",
    icon: "📣",
    name: { en: "Marketing", pt: "Marketing" },
    prompts: [
      {
        tags: ["marketing", "content", "linkedin"],
        en: {
          title: "LinkedIn post",
          content: lines(
            "Write a LinkedIn post about the topic below, with a strong first line, short paragraphs and a call to action.",
            "",
            "Topic:",
            "{{tema}}",
            "",
            "Audience:",
            "{{publico}}",
            "",
            "Tone:",
            "{{tom}}",
          ),
          blocks: [
            ["Hashtags", "End with 3 to 5 relevant hashtags."],
            ["Emojis", "Use a few emojis to highlight the key points."],
            ["Variations", "Write 2 alternative first lines."],
          ],
        },
        pt: {
          title: "Post LinkedIn",
          content: lines(
            "Escreva um post para o LinkedIn sobre o tema abaixo, com uma primeira linha forte, parágrafos curtos e uma chamada para ação.",
            "",
            "Tema:",
            "{{tema}}",
            "",
            "Público:",
            "{{publico}}",
            "",
            "Tom:",
            "{{tom}}",
          ),
          blocks: [
            ["Hashtags", "Termine com 3 a 5 hashtags relevantes."],
            ["Emojis", "Use alguns emojis para destacar os pontos principais."],
            ["Variações", "Escreva 2 primeiras linhas alternativas."],
          ],
        },
      },
      {
        tags: ["marketing", "planning"],
        en: {
          title: "Editorial calendar",
          content: lines(
            "Create a 4-week editorial calendar for the brand below: date, channel, format, topic and goal of each post.",
            "",
            "Brand:",
            "{{marca}}",
            "",
            "Channels:",
            "{{canais}}",
            "",
            "Goal:",
            "{{objetivo}}",
          ),
          blocks: [
            ["Special dates", "Include the special dates of the period that matter to the brand."],
            ["Content pillars", "Group the posts into 3 content pillars."],
          ],
        },
        pt: {
          title: "Calendário editorial",
          content: lines(
            "Crie um calendário editorial de 4 semanas para a marca abaixo: data, canal, formato, tema e objetivo de cada post.",
            "",
            "Marca:",
            "{{marca}}",
            "",
            "Canais:",
            "{{canais}}",
            "",
            "Objetivo:",
            "{{objetivo}}",
          ),
          blocks: [
            ["Datas comemorativas", "Inclua as datas comemorativas do período que importam para a marca."],
            ["Pilares de conteúdo", "Agrupe os posts em 3 pilares de conteúdo."],
          ],
        },
      },
      {
        tags: ["marketing", "copywriting"],
        en: {
          title: "Landing page copy",
          content: lines(
            "Write the copy of a landing page for the product below: headline, subheadline, benefits, social proof and call to action.",
            "",
            "Product:",
            "{{produto}}",
            "",
            "Audience:",
            "{{publico}}",
            "",
            "Main benefit:",
            "{{beneficio}}",
          ),
          blocks: [
            ["FAQ", "Add a section with 5 frequently asked questions."],
            ["A/B headlines", "Suggest 3 alternative headlines for an A/B test."],
            ["Objections", "Answer the main objections of the audience in the copy."],
          ],
        },
        pt: {
          title: "Landing page copy",
          content: lines(
            "Escreva o texto de uma landing page para o produto abaixo: título, subtítulo, benefícios, prova social e chamada para ação.",
            "",
            "Produto:",
            "{{produto}}",
            "",
            "Público:",
            "{{publico}}",
            "",
            "Benefício principal:",
            "{{beneficio}}",
          ),
          blocks: [
            ["FAQ", "Adicione uma seção com 5 perguntas frequentes."],
            ["Títulos A/B", "Sugira 3 títulos alternativos para um teste A/B."],
            ["Objeções", "Responda no texto às principais objeções do público."],
          ],
        },
      },
    ],
  },
  {
    areaId: "sales",
    icon: "🤝",
    name: { en: "Sales", pt: "Vendas" },
    prompts: [
      {
        tags: ["sales", "outreach"],
        en: {
          title: "Cold email",
          content: lines(
            "Write a short cold email (up to 120 words) to the prospect below, personalised and with one clear call to action.",
            "",
            "Prospect:",
            "{{contato}}",
            "",
            "Company:",
            "{{empresa}}",
            "",
            "Offer:",
            "{{oferta}}",
          ),
          blocks: [
            ["Subject lines", "Suggest 3 subject lines."],
            ["Follow-up", "Write a follow-up email to send 3 days later."],
            ["Social proof", "Mention a relevant result of a customer."],
          ],
        },
        pt: {
          title: "Cold email",
          content: lines(
            "Escreva um cold email curto (até 120 palavras) para o prospect abaixo, personalizado e com uma chamada para ação clara.",
            "",
            "Prospect:",
            "{{contato}}",
            "",
            "Empresa:",
            "{{empresa}}",
            "",
            "Oferta:",
            "{{oferta}}",
          ),
          blocks: [
            ["Linhas de assunto", "Sugira 3 linhas de assunto."],
            ["Follow-up", "Escreva um e-mail de follow-up para enviar 3 dias depois."],
            ["Prova social", "Mencione um resultado relevante de um cliente."],
          ],
        },
      },
      {
        tags: ["sales", "discovery"],
        en: {
          title: "Discovery call script",
          content: lines(
            "Create a discovery call script: opening, open questions about pains, impact and the decision process, and next steps.",
            "",
            "Product:",
            "{{produto}}",
            "",
            "Customer profile:",
            "{{perfil_cliente}}",
          ),
          blocks: [
            ["Qualification", "Include BANT qualification questions."],
            ["Call summary", "Add a template to summarise the call afterwards."],
          ],
        },
        pt: {
          title: "Roteiro de discovery",
          content: lines(
            "Crie um roteiro de discovery call: abertura, perguntas abertas sobre dores, impacto e processo de decisão, e próximos passos.",
            "",
            "Produto:",
            "{{produto}}",
            "",
            "Perfil do cliente:",
            "{{perfil_cliente}}",
          ),
          blocks: [
            ["Qualificação", "Inclua perguntas de qualificação BANT."],
            ["Resumo da call", "Adicione um modelo para resumir a call depois."],
          ],
        },
      },
      {
        tags: ["sales", "objections"],
        en: {
          title: "Objections and responses",
          content: lines(
            "List the 5 most likely objections to the offer below and a short, honest response to each one.",
            "",
            "Offer:",
            "{{oferta}}",
            "",
            "Customer profile:",
            "{{perfil_cliente}}",
          ),
          blocks: [
            ["Price", "Give special attention to objections about price."],
            ["Competitors", "Include responses to comparisons with competitors."],
          ],
        },
        pt: {
          title: "Objeções e respostas",
          content: lines(
            "Liste as 5 objeções mais prováveis à oferta abaixo e uma resposta curta e honesta para cada uma.",
            "",
            "Oferta:",
            "{{oferta}}",
            "",
            "Perfil do cliente:",
            "{{perfil_cliente}}",
          ),
          blocks: [
            ["Preço", "Dê atenção especial às objeções sobre preço."],
            ["Concorrentes", "Inclua respostas para comparações com concorrentes."],
          ],
        },
      },
    ],
  },
  {
    areaId: "cs",
    icon: "🎧",
    name: { en: "Support/CS", pt: "Suporte/CS" },
    prompts: [
      {
        tags: ["cs", "support"],
        en: {
          title: "Empathetic reply",
          content: lines(
            "Write an empathetic, clear reply to the customer message below. Acknowledge the problem, explain what will happen and give a next step.",
            "",
            "Customer message:",
            "{{mensagem}}",
            "",
            "What we can offer:",
            "{{solucao}}",
          ),
          blocks: [
            ["Short version", "Also write a short version for chat."],
            ["Formal tone", "Use a more formal tone."],
          ],
        },
        pt: {
          title: "Resposta empática",
          content: lines(
            "Escreva uma resposta empática e clara para a mensagem do cliente abaixo. Reconheça o problema, explique o que vai acontecer e indique um próximo passo.",
            "",
            "Mensagem do cliente:",
            "{{mensagem}}",
            "",
            "O que podemos oferecer:",
            "{{solucao}}",
          ),
          blocks: [
            ["Versão curta", "Escreva também uma versão curta para chat."],
            ["Tom formal", "Use um tom mais formal."],
          ],
        },
      },
      {
        tags: ["cs", "support", "summary"],
        en: {
          title: "Ticket summary",
          content: lines(
            "Summarise the support ticket below as: problem, steps already taken, current status and next action.",
            "",
            "Ticket:",
            "{{ticket}}",
          ),
          blocks: [
            ["Priority", "Suggest a priority (low, medium, high) and the reason."],
            ["Internal note", "Write an internal note for the next agent."],
          ],
        },
        pt: {
          title: "Resumo de ticket",
          content: lines(
            "Resuma o ticket de suporte abaixo em: problema, passos já feitos, situação atual e próxima ação.",
            "",
            "Ticket:",
            "{{ticket}}",
          ),
          blocks: [
            ["Prioridade", "Sugira uma prioridade (baixa, média, alta) e o motivo."],
            ["Nota interna", "Escreva uma nota interna para o próximo atendente."],
          ],
        },
      },
      {
        tags: ["cs", "docs"],
        en: {
          title: "Help center article",
          content: lines(
            "Write a help center article that answers the question below, with a title, a short introduction and numbered steps.",
            "",
            "Question:",
            "{{pergunta}}",
            "",
            "Product:",
            "{{produto}}",
          ),
          blocks: [
            ["Troubleshooting", "Add a section for when the steps do not work."],
            ["Related articles", "Suggest 3 titles of related articles."],
          ],
        },
        pt: {
          title: "Artigo de help center",
          content: lines(
            "Escreva um artigo de help center que responda à dúvida abaixo, com título, uma introdução curta e passos numerados.",
            "",
            "Dúvida:",
            "{{pergunta}}",
            "",
            "Produto:",
            "{{produto}}",
          ),
          blocks: [
            ["Solução de problemas", "Adicione uma seção para quando os passos não funcionarem."],
            ["Artigos relacionados", "Sugira 3 títulos de artigos relacionados."],
          ],
        },
      },
    ],
  },
  {
    areaId: "hr",
    icon: "👥",
    name: { en: "HR/People", pt: "RH/People" },
    prompts: [
      {
        tags: ["hr", "recruiting"],
        en: {
          title: "Job description",
          content: lines(
            "Write a job description for the role below: about the company, responsibilities, requirements, nice-to-haves and benefits.",
            "",
            "Role:",
            "{{cargo}}",
            "",
            "Company:",
            "{{empresa}}",
            "",
            "Seniority:",
            "{{senioridade}}",
          ),
          blocks: [
            ["Inclusive language", "Use inclusive, gender-neutral language."],
            ["Salary range", "Include a section for the salary range."],
            ["Hiring process", "Describe the steps of the hiring process."],
          ],
        },
        pt: {
          title: "Descrição de vaga",
          content: lines(
            "Escreva uma descrição de vaga para o cargo abaixo: sobre a empresa, responsabilidades, requisitos, diferenciais e benefícios.",
            "",
            "Cargo:",
            "{{cargo}}",
            "",
            "Empresa:",
            "{{empresa}}",
            "",
            "Senioridade:",
            "{{senioridade}}",
          ),
          blocks: [
            ["Linguagem inclusiva", "Use uma linguagem inclusiva e neutra em gênero."],
            ["Faixa salarial", "Inclua uma seção para a faixa salarial."],
            ["Processo seletivo", "Descreva as etapas do processo seletivo."],
          ],
        },
      },
      {
        tags: ["hr", "interview"],
        en: {
          title: "Interview script",
          content: lines(
            "Create a 45-minute interview script for the role below, with behavioural and technical questions and what to look for in each answer.",
            "",
            "Role:",
            "{{cargo}}",
            "",
            "Key skills:",
            "{{competencias}}",
          ),
          blocks: [
            ["Scorecard", "Add a scorecard from 1 to 5 for each skill."],
            ["Candidate questions", "Prepare answers to the questions candidates often ask."],
          ],
        },
        pt: {
          title: "Roteiro de entrevista",
          content: lines(
            "Crie um roteiro de entrevista de 45 minutos para o cargo abaixo, com perguntas comportamentais e técnicas e o que observar em cada resposta.",
            "",
            "Cargo:",
            "{{cargo}}",
            "",
            "Competências principais:",
            "{{competencias}}",
          ),
          blocks: [
            ["Scorecard", "Adicione um scorecard de 1 a 5 para cada competência."],
            ["Perguntas do candidato", "Prepare respostas para as perguntas que os candidatos costumam fazer."],
          ],
        },
      },
      {
        tags: ["hr", "feedback"],
        en: {
          title: "SBI feedback",
          content: lines(
            "Write feedback in the SBI format (Situation, Behaviour, Impact) for the case below, specific and respectful.",
            "",
            "Situation:",
            "{{situacao}}",
            "",
            "Behaviour:",
            "{{comportamento}}",
            "",
            "Impact:",
            "{{impacto}}",
          ),
          blocks: [
            ["Positive feedback", "Also point out something the person did well."],
            ["Action plan", "End with an action plan to agree on together."],
          ],
        },
        pt: {
          title: "Feedback SBI",
          content: lines(
            "Escreva um feedback no formato SBI (Situação, Comportamento, Impacto) para o caso abaixo, específico e respeitoso.",
            "",
            "Situação:",
            "{{situacao}}",
            "",
            "Comportamento:",
            "{{comportamento}}",
            "",
            "Impacto:",
            "{{impacto}}",
          ),
          blocks: [
            ["Feedback positivo", "Aponte também algo que a pessoa fez bem."],
            ["Plano de ação", "Termine com um plano de ação para combinar juntos."],
          ],
        },
      },
    ],
  },
  {
    areaId: "study",
    icon: "📚",
    name: { en: "Study", pt: "Estudo" },
    prompts: [
      {
        tags: ["study", "learning"],
        en: {
          title: "Explain simply",
          content: lines(
            "Explain the topic below in simple terms, as if to a beginner, with an everyday analogy and a short example.",
            "",
            "Topic:",
            "{{tema}}",
            "",
            "What I already know:",
            "{{nivel}}",
          ),
          blocks: [
            ["Quiz", "End with 3 questions to check my understanding."],
            ["Common mistakes", "List the most common misconceptions about the topic."],
            ["Next steps", "Suggest what to study next."],
          ],
        },
        pt: {
          title: "Explicar simples",
          content: lines(
            "Explique o tema abaixo de forma simples, como para um iniciante, com uma analogia do dia a dia e um exemplo curto.",
            "",
            "Tema:",
            "{{tema}}",
            "",
            "O que eu já sei:",
            "{{nivel}}",
          ),
          blocks: [
            ["Quiz", "Termine com 3 perguntas para testar meu entendimento."],
            ["Erros comuns", "Liste os equívocos mais comuns sobre o tema."],
            ["Próximos passos", "Sugira o que estudar em seguida."],
          ],
        },
      },
      {
        tags: ["study", "notes"],
        en: {
          title: "Summary + flashcards",
          content: lines(
            "Summarise the text below in bullet points, then create 10 question-and-answer flashcards.",
            "",
            "Text:",
            "{{texto}}",
          ),
          blocks: [
            ["Mind map", "Also lay out the key ideas as a mind map in text."],
            ["Spaced review", "Suggest a spaced review schedule for the flashcards."],
          ],
        },
        pt: {
          title: "Resumo + flashcards",
          content: lines(
            "Resuma o texto abaixo em tópicos e depois crie 10 flashcards de pergunta e resposta.",
            "",
            "Texto:",
            "{{texto}}",
          ),
          blocks: [
            ["Mapa mental", "Organize também as ideias principais como um mapa mental em texto."],
            ["Revisão espaçada", "Sugira um calendário de revisão espaçada para os flashcards."],
          ],
        },
      },
      {
        tags: ["study", "plan"],
        en: {
          title: "Study plan",
          content: lines(
            "Create a weekly study plan to learn the subject below, with topics, resources and exercises for each week.",
            "",
            "Subject:",
            "{{assunto}}",
            "",
            "Time available per week:",
            "{{tempo}}",
            "",
            "Deadline:",
            "{{prazo}}",
          ),
          blocks: [
            ["Free resources", "Prefer free resources."],
            ["Projects", "Include a small practical project at the end of each stage."],
            ["Checkpoints", "Add checkpoints to measure progress."],
          ],
        },
        pt: {
          title: "Plano de estudo",
          content: lines(
            "Crie um plano de estudo semanal para aprender o assunto abaixo, com tópicos, recursos e exercícios para cada semana.",
            "",
            "Assunto:",
            "{{assunto}}",
            "",
            "Tempo disponível por semana:",
            "{{tempo}}",
            "",
            "Prazo:",
            "{{prazo}}",
          ),
          blocks: [
            ["Recursos gratuitos", "Dê preferência a recursos gratuitos."],
            ["Projetos", "Inclua um pequeno projeto prático no fim de cada etapa."],
            ["Checkpoints", "Adicione checkpoints para medir o progresso."],
          ],
        },
      },
    ],
  },
  {
    areaId: "data",
    icon: "📊",
    name: { en: "Data/BI", pt: "Dados/BI" },
    prompts: [
      {
        tags: ["data", "bi", "metrics"],
        en: {
          title: "Metric analysis",
          content: lines(
            "Analyse the change in the metric below: possible causes, how to confirm each one and what to do next.",
            "",
            "Metric:",
            "{{metrica}}",
            "",
            "Change observed:",
            "{{variacao}}",
            "",
            "Period:",
            "{{periodo}}",
          ),
          blocks: [
            ["Segmentation", "Suggest segments to break the metric down."],
            ["Queries", "Include queries to check each hypothesis."],
            ["Executive summary", "End with a 3-line executive summary."],
          ],
        },
        pt: {
          title: "Análise de métrica",
          content: lines(
            "Analise a variação da métrica abaixo: causas possíveis, como confirmar cada uma e o que fazer em seguida.",
            "",
            "Métrica:",
            "{{metrica}}",
            "",
            "Variação observada:",
            "{{variacao}}",
            "",
            "Período:",
            "{{periodo}}",
          ),
          blocks: [
            ["Segmentação", "Sugira segmentos para detalhar a métrica."],
            ["Queries", "Inclua queries para verificar cada hipótese."],
            ["Resumo executivo", "Termine com um resumo executivo de 3 linhas."],
          ],
        },
      },
      {
        tags: ["data", "sql"],
        en: {
          title: "SQL query",
          content: lines(
            "Write a query that answers the question below, with a short explanation of each step.",
            "",
            "Question:",
            "{{pergunta}}",
            "",
            "Tables and columns:",
            "{{tabelas}}",
            "",
            "Database:",
            "{{banco}}",
          ),
          blocks: [
            ["Optimisation", "Suggest indexes or changes that make the query faster."],
            ["Comments", "Comment the query line by line."],
            ["Validation", "Include a query to check the result."],
          ],
        },
        pt: {
          title: "Query SQL",
          content: lines(
            "Escreva uma query que responda à pergunta abaixo, com uma explicação curta de cada etapa.",
            "",
            "Pergunta:",
            "{{pergunta}}",
            "",
            "Tabelas e colunas:",
            "{{tabelas}}",
            "",
            "Banco de dados:",
            "{{banco}}",
          ),
          blocks: [
            ["Otimização", "Sugira índices ou mudanças que deixem a query mais rápida."],
            ["Comentários", "Comente a query linha a linha."],
            ["Validação", "Inclua uma query para conferir o resultado."],
          ],
        },
      },
      {
        tags: ["data", "bi", "dashboard"],
        en: {
          title: "Dashboard spec",
          content: lines(
            "Write the spec of a dashboard for the goal below: audience, key metrics with their definitions, charts, filters and update frequency.",
            "",
            "Goal:",
            "{{objetivo}}",
            "",
            "Data sources:",
            "{{fontes}}",
          ),
          blocks: [
            ["Layout", "Describe the layout of the dashboard from top to bottom."],
            ["Alerts", "Suggest alerts for when a metric leaves its expected range."],
          ],
        },
        pt: {
          title: "Dashboard spec",
          content: lines(
            "Escreva a especificação de um dashboard para o objetivo abaixo: público, métricas principais com suas definições, gráficos, filtros e frequência de atualização.",
            "",
            "Objetivo:",
            "{{objetivo}}",
            "",
            "Fontes de dados:",
            "{{fontes}}",
          ),
          blocks: [
            ["Layout", "Descreva o layout do dashboard de cima para baixo."],
            ["Alertas", "Sugira alertas para quando uma métrica sair da faixa esperada."],
          ],
        },
      },
    ],
  },
  {
    areaId: "devops",
    icon: "☁️",
    name: { en: "DevOps/Infra", pt: "DevOps/Infra" },
    prompts: [
      {
        tags: ["devops", "infra", "runbook"],
        en: {
          title: "Quick runbook",
          content: lines(
            "Write a runbook for the incident below: symptoms, impact, diagnosis steps, mitigation and rollback.",
            "",
            "Incident:",
            "{{incidente}}",
            "",
            "System:",
            "{{sistema}}",
          ),
          blocks: [
            ["Commands", "Include the exact commands for each step."],
            ["Communication", "Add a status update template for stakeholders."],
            ["Prevention", "End with actions that keep it from happening again."],
          ],
        },
        pt: {
          title: "Runbook rápido",
          content: lines(
            "Escreva um runbook para o incidente abaixo: sintomas, impacto, passos de diagnóstico, mitigação e rollback.",
            "",
            "Incidente:",
            "{{incidente}}",
            "",
            "Sistema:",
            "{{sistema}}",
          ),
          blocks: [
            ["Comandos", "Inclua os comandos exatos de cada passo."],
            ["Comunicação", "Adicione um modelo de atualização de status para os stakeholders."],
            ["Prevenção", "Termine com ações que evitem que aconteça de novo."],
          ],
        },
      },
      {
        tags: ["devops", "k8s"],
        en: {
          title: "Kubernetes diagnostics",
          content: lines(
            "Help me diagnose the Kubernetes problem below. List the likely causes and the kubectl commands that check each one.",
            "",
            "Symptom:",
            "{{sintoma}}",
            "",
            "Resource:",
            "{{recurso}}",
            "",
            "Logs and events:",
            "{{logs}}",
          ),
          blocks: [
            ["Manifest fix", "Suggest the change to the manifest that fixes the problem."],
            ["Resources", "Check the CPU and memory requests and limits."],
            ["Networking", "Also check services, ingress and network policies."],
          ],
        },
        pt: {
          title: "Kubernetes diagnóstico",
          content: lines(
            "Me ajude a diagnosticar o problema de Kubernetes abaixo. Liste as causas prováveis e os comandos kubectl que verificam cada uma.",
            "",
            "Sintoma:",
            "{{sintoma}}",
            "",
            "Recurso:",
            "{{recurso}}",
            "",
            "Logs e eventos:",
            "{{logs}}",
          ),
          blocks: [
            ["Correção do manifesto", "Sugira a mudança no manifesto que resolve o problema."],
            ["Recursos", "Verifique os requests e limits de CPU e memória."],
            ["Rede", "Verifique também services, ingress e network policies."],
          ],
        },
      },
      {
        tags: ["devops", "cicd"],
        en: {
          title: "CI/CD pipeline review",
          content: lines(
            "Review the CI/CD pipeline below for speed, reliability and security, and suggest concrete improvements.",
            "",
            "Pipeline:",
            "{{pipeline}}",
            "",
            "Platform:",
            "{{plataforma}}",
          ),
          blocks: [
            ["Caching", "Point out where caching would make the build faster."],
            ["Secrets", "Check how secrets are stored and used."],
            ["Improved version", "Show the improved pipeline file."],
          ],
        },
        pt: {
          title: "CI/CD pipeline review",
          content: lines(
            "Revise o pipeline de CI/CD abaixo quanto a velocidade, confiabilidade e segurança, e sugira melhorias concretas.",
            "",
            "Pipeline:",
            "{{pipeline}}",
            "",
            "Plataforma:",
            "{{plataforma}}",
          ),
          blocks: [
            ["Cache", "Aponte onde o cache deixaria o build mais rápido."],
            ["Segredos", "Verifique como os segredos são guardados e usados."],
            ["Versão melhorada", "Mostre o arquivo do pipeline melhorado."],
          ],
        },
      },
    ],
  },
  {
    areaId: "security",
    icon: "🔐",
    name: { en: "Security", pt: "Segurança" },
    prompts: [
      {
        tags: ["security", "threat-model"],
        en: {
          title: "Threat modeling",
          content: lines(
            "Build a threat model of the system below with STRIDE: assets, entry points, threats and mitigations, in order of risk.",
            "",
            "System:",
            "{{sistema}}",
            "",
            "Architecture:",
            "{{arquitetura}}",
          ),
          blocks: [
            ["Attack tree", "Draw an attack tree in text for the biggest threat."],
            ["Checklist", "End with a security checklist for the team."],
            ["Compliance", "Point out the compliance requirements that apply (LGPD, GDPR)."],
          ],
        },
        pt: {
          title: "Threat modeling",
          content: lines(
            "Faça um threat model do sistema abaixo com STRIDE: ativos, pontos de entrada, ameaças e mitigações, em ordem de risco.",
            "",
            "Sistema:",
            "{{sistema}}",
            "",
            "Arquitetura:",
            "{{arquitetura}}",
          ),
          blocks: [
            ["Árvore de ataque", "Desenhe em texto uma árvore de ataque para a maior ameaça."],
            ["Checklist", "Termine com um checklist de segurança para o time."],
            ["Compliance", "Aponte os requisitos de compliance que se aplicam (LGPD, GDPR)."],
          ],
        },
      },
      {
        tags: ["security", "iam"],
        en: {
          title: "Permission review",
          content: lines(
            "Review the permissions below with the principle of least privilege. Point out excessive access and suggest a safer set.",
            "",
            "Permissions:",
            "{{permissoes}}",
            "",
            "What the role needs to do:",
            "{{funcao}}",
          ),
          blocks: [
            ["Corrected policy", "Write the corrected policy."],
            ["Audit", "Suggest how to audit these permissions regularly."],
          ],
        },
        pt: {
          title: "Revisão de permissão",
          content: lines(
            "Revise as permissões abaixo com o princípio do menor privilégio. Aponte acessos excessivos e sugira um conjunto mais seguro.",
            "",
            "Permissões:",
            "{{permissoes}}",
            "",
            "O que a função precisa fazer:",
            "{{funcao}}",
          ),
          blocks: [
            ["Política corrigida", "Escreva a política corrigida."],
            ["Auditoria", "Sugira como auditar essas permissões regularmente."],
          ],
        },
      },
      {
        tags: ["security", "vuln"],
        en: {
          title: "Analyze vulnerability",
          content: lines(
            "Analyse the vulnerability below: how it can be exploited, its severity, who is affected and how to fix it.",
            "",
            "Vulnerability:",
            "{{vulnerabilidade}}",
            "",
            "Affected code or system:",
            "{{codigo}}",
          ),
          blocks: [
            ["CVSS", "Estimate a CVSS score and explain it."],
            ["Detection", "Explain how to find out whether it was exploited."],
          ],
        },
        pt: {
          title: "Analisar vulnerabilidade",
          content: lines(
            "Analise a vulnerabilidade abaixo: como pode ser explorada, sua gravidade, quem é afetado e como corrigir.",
            "",
            "Vulnerabilidade:",
            "{{vulnerabilidade}}",
            "",
            "Código ou sistema afetado:",
            "{{codigo}}",
          ),
          blocks: [
            ["CVSS", "Estime uma nota CVSS e explique."],
            ["Detecção", "Explique como descobrir se ela foi explorada."],
          ],
        },
      },
    ],
  },
  {
    areaId: "design",
    icon: "🎨",
    name: { en: "Design/UX", pt: "Design/UX" },
    prompts: [
      {
        tags: ["design", "ux"],
        en: {
          title: "UI critique",
          content: lines(
            "Critique the interface below for clarity, visual hierarchy, consistency and accessibility, with concrete suggestions.",
            "",
            "Interface:",
            "{{interface}}",
            "",
            "Goal of the screen:",
            "{{objetivo}}",
          ),
          blocks: [
            ["Accessibility", "Check contrast, text sizes and use by keyboard."],
            ["Priorities", "Order the suggestions by impact and effort."],
          ],
        },
        pt: {
          title: "Critique de UI",
          content: lines(
            "Faça uma crítica da interface abaixo quanto a clareza, hierarquia visual, consistência e acessibilidade, com sugestões concretas.",
            "",
            "Interface:",
            "{{interface}}",
            "",
            "Objetivo da tela:",
            "{{objetivo}}",
          ),
          blocks: [
            ["Acessibilidade", "Verifique contraste, tamanhos de texto e uso pelo teclado."],
            ["Prioridades", "Ordene as sugestões por impacto e esforço."],
          ],
        },
      },
      {
        tags: ["design", "product", "ux"],
        en: {
          title: "User stories + journeys",
          content: lines(
            "Write the user stories and the main user journey for the feature below, step by step, with the user's goal and feelings at each step.",
            "",
            "Feature:",
            "{{funcionalidade}}",
            "",
            "Persona:",
            "{{persona}}",
          ),
          blocks: [
            ["Pain points", "Point out the pain points of the journey."],
            ["Edge cases", "Include the journeys for errors and empty states."],
          ],
        },
        pt: {
          title: "User stories + jornadas",
          content: lines(
            "Escreva as user stories e a jornada principal do usuário para a funcionalidade abaixo, passo a passo, com o objetivo e o sentimento do usuário em cada passo.",
            "",
            "Funcionalidade:",
            "{{funcionalidade}}",
            "",
            "Persona:",
            "{{persona}}",
          ),
          blocks: [
            ["Pontos de dor", "Aponte os pontos de dor da jornada."],
            ["Casos de borda", "Inclua as jornadas de erro e de estado vazio."],
          ],
        },
      },
      {
        tags: ["design", "copy"],
        en: {
          title: "Microcopy pack",
          content: lines(
            "Write the microcopy of the screen below: button labels, empty states, error messages, confirmations and tooltips.",
            "",
            "Screen:",
            "{{tela}}",
            "",
            "Voice and tone:",
            "{{tom}}",
          ),
          blocks: [
            ["Alternatives", "Give 2 alternatives for each text."],
            ["Length limit", "Keep each text under 40 characters."],
          ],
        },
        pt: {
          title: "Microcopy pack",
          content: lines(
            "Escreva o microcopy da tela abaixo: textos de botões, estados vazios, mensagens de erro, confirmações e tooltips.",
            "",
            "Tela:",
            "{{tela}}",
            "",
            "Voz e tom:",
            "{{tom}}",
          ),
          blocks: [
            ["Alternativas", "Dê 2 alternativas para cada texto."],
            ["Limite de caracteres", "Mantenha cada texto com menos de 40 caracteres."],
          ],
        },
      },
    ],
  },
  {
    areaId: "finance",
    icon: "💰",
    name: { en: "Finance", pt: "Finanças" },
    prompts: [
      {
        tags: ["finance", "analysis"],
        en: {
          title: "Results summary",
          content: lines(
            "Summarise the financial results below: revenue, costs, margin and cash, the main changes from the previous period and what explains them.",
            "",
            "Results:",
            "{{resultados}}",
            "",
            "Previous period:",
            "{{periodo_anterior}}",
          ),
          blocks: [
            ["Charts", "Suggest 3 charts to present these results."],
            ["Risks", "Point out the financial risks these numbers show."],
          ],
        },
        pt: {
          title: "Resumo de resultado",
          content: lines(
            "Resuma os resultados financeiros abaixo: receita, custos, margem e caixa, as principais mudanças em relação ao período anterior e o que as explica.",
            "",
            "Resultados:",
            "{{resultados}}",
            "",
            "Período anterior:",
            "{{periodo_anterior}}",
          ),
          blocks: [
            ["Gráficos", "Sugira 3 gráficos para apresentar esses resultados."],
            ["Riscos", "Aponte os riscos financeiros que esses números mostram."],
          ],
        },
      },
      {
        tags: ["finance", "pricing"],
        en: {
          title: "Pricing model",
          content: lines(
            "Propose a pricing model for the product below, with tiers, what each one includes and the reasoning behind the prices.",
            "",
            "Product:",
            "{{produto}}",
            "",
            "Costs:",
            "{{custos}}",
            "",
            "Competitors:",
            "{{concorrentes}}",
          ),
          blocks: [
            ["Annual plan", "Include an annual plan with a discount."],
            ["Break-even", "Work out the break-even point of each tier."],
          ],
        },
        pt: {
          title: "Modelo de pricing",
          content: lines(
            "Proponha um modelo de pricing para o produto abaixo, com planos, o que cada um inclui e o raciocínio por trás dos preços.",
            "",
            "Produto:",
            "{{produto}}",
            "",
            "Custos:",
            "{{custos}}",
            "",
            "Concorrentes:",
            "{{concorrentes}}",
          ),
          blocks: [
            ["Plano anual", "Inclua um plano anual com desconto."],
            ["Ponto de equilíbrio", "Calcule o ponto de equilíbrio de cada plano."],
          ],
        },
      },
      {
        tags: ["finance", "forecast"],
        en: {
          title: "Simple projection",
          content: lines(
            "Create a simple 12-month projection for:",
            "Current revenue: {{receita}}",
            "Monthly growth: {{crescimento}}",
            "Churn: {{churn}}",
            "Fixed costs: {{custos_fixos}}",
            "Variable costs: {{custos_variaveis}}",
          ),
          blocks: [
            ["Scenarios", "Create 3 scenarios (conservative/base/aggressive)."],
            ["Sensitivity", "List the 5 most sensitive variables and how they affect the result."],
          ],
        },
        pt: {
          title: "Projeção simples",
          content: lines(
            "Crie uma projeção simples de 12 meses para:",
            "Receita atual: {{receita}}",
            "Crescimento mensal: {{crescimento}}",
            "Churn: {{churn}}",
            "Custos fixos: {{custos_fixos}}",
            "Custos variáveis: {{custos_variaveis}}",
          ),
          blocks: [
            ["Cenários", "Crie 3 cenários (conservador/base/agressivo)."],
            ["Sensibilidade", "Liste as 5 variáveis mais sensíveis e como elas afetam o resultado."],
          ],
        },
      },
    ],
  },
  {
    areaId: "legal",
    icon: "⚖️",
    name: { en: "Legal", pt: "Jurídico" },
    prompts: [
      {
        tags: ["legal", "contracts"],
        en: {
          title: "Contract summary",
          content: lines(
            "Summarise the contract below in plain language: parties, object, term, obligations, payments, penalties and termination. This is not legal advice.",
            "",
            "Contract:",
            "{{contrato}}",
          ),
          blocks: [
            ["Risky clauses", "Point out the clauses that deserve attention."],
            ["Questions for a lawyer", "List the questions to take to a lawyer."],
          ],
        },
        pt: {
          title: "Resumo de contrato",
          content: lines(
            "Resuma o contrato abaixo em linguagem simples: partes, objeto, prazo, obrigações, pagamentos, multas e rescisão. Isto não é aconselhamento jurídico.",
            "",
            "Contrato:",
            "{{contrato}}",
          ),
          blocks: [
            ["Cláusulas de risco", "Aponte as cláusulas que merecem atenção."],
            ["Perguntas para o advogado", "Liste as perguntas para levar a um advogado."],
          ],
        },
      },
      {
        tags: ["legal", "writing"],
        en: {
          title: "Formal email",
          content: lines(
            "Write a formal, clear and polite email about the matter below.",
            "",
            "Recipient:",
            "{{destinatario}}",
            "",
            "Matter:",
            "{{assunto}}",
            "",
            "What I need:",
            "{{pedido}}",
          ),
          blocks: [
            ["Deadline", "State a clear deadline for the reply."],
            ["Shorter version", "Also write a shorter version."],
          ],
        },
        pt: {
          title: "E-mail formal",
          content: lines(
            "Escreva um e-mail formal, claro e educado sobre o assunto abaixo.",
            "",
            "Destinatário:",
            "{{destinatario}}",
            "",
            "Assunto:",
            "{{assunto}}",
            "",
            "O que eu preciso:",
            "{{pedido}}",
          ),
          blocks: [
            ["Prazo", "Indique um prazo claro para a resposta."],
            ["Versão mais curta", "Escreva também uma versão mais curta."],
          ],
        },
      },
      {
        tags: ["legal", "policy"],
        en: {
          title: "Internal policy",
          content: lines(
            "Draft an internal policy on the topic below: purpose, scope, rules, responsibilities and consequences of non-compliance.",
            "",
            "Topic:",
            "{{tema}}",
            "",
            "Company:",
            "{{empresa}}",
          ),
          blocks: [
            ["FAQ", "Add a FAQ for employees."],
            ["Plain language", "Write it so that anyone in the company understands it."],
          ],
        },
        pt: {
          title: "Política interna",
          content: lines(
            "Redija uma política interna sobre o tema abaixo: objetivo, abrangência, regras, responsabilidades e consequências do descumprimento.",
            "",
            "Tema:",
            "{{tema}}",
            "",
            "Empresa:",
            "{{empresa}}",
          ),
          blocks: [
            ["FAQ", "Adicione um FAQ para os colaboradores."],
            ["Linguagem simples", "Escreva de modo que qualquer pessoa da empresa entenda."],
          ],
        },
      },
    ],
  },
  {
    areaId: "career",
    icon: "🚀",
    name: { en: "Career", pt: "Carreira" },
    prompts: [
      {
        tags: ["career", "cv"],
        en: {
          title: "Rewrite resume",
          content: lines(
            "Rewrite the resume below for the target role: strong action verbs, measurable results and the most relevant experience first.",
            "",
            "Resume:",
            "{{curriculo}}",
            "",
            "Target role:",
            "{{vaga}}",
          ),
          blocks: [
            ["Keywords", "Include the keywords of the job description."],
            ["Summary", "Write a 3-line professional summary."],
            ["LinkedIn", "Also suggest a LinkedIn headline."],
          ],
        },
        pt: {
          title: "Reescrever currículo",
          content: lines(
            "Reescreva o currículo abaixo para a vaga desejada: verbos de ação fortes, resultados mensuráveis e as experiências mais relevantes primeiro.",
            "",
            "Currículo:",
            "{{curriculo}}",
            "",
            "Vaga desejada:",
            "{{vaga}}",
          ),
          blocks: [
            ["Palavras-chave", "Inclua as palavras-chave da descrição da vaga."],
            ["Resumo", "Escreva um resumo profissional de 3 linhas."],
            ["LinkedIn", "Sugira também um título para o LinkedIn."],
          ],
        },
      },
      {
        tags: ["career", "interview"],
        en: {
          title: "Prepare for interview",
          content: lines(
            "Help me prepare for an interview: the 10 most likely questions for the role below and strong answers based on my experience.",
            "",
            "Role:",
            "{{vaga}}",
            "",
            "Company:",
            "{{empresa}}",
            "",
            "My experience:",
            "{{experiencia}}",
          ),
          blocks: [
            ["STAR", "Structure the answers with the STAR method."],
            ["Questions to ask", "Suggest 5 questions to ask the interviewer."],
          ],
        },
        pt: {
          title: "Preparar entrevista",
          content: lines(
            "Me ajude a preparar uma entrevista: as 10 perguntas mais prováveis para a vaga abaixo e boas respostas com base na minha experiência.",
            "",
            "Vaga:",
            "{{vaga}}",
            "",
            "Empresa:",
            "{{empresa}}",
            "",
            "Minha experiência:",
            "{{experiencia}}",
          ),
          blocks: [
            ["STAR", "Estruture as respostas com o método STAR."],
            ["Perguntas para fazer", "Sugira 5 perguntas para fazer ao entrevistador."],
          ],
        },
      },
      {
        tags: ["career", "negotiation"],
        en: {
          title: "Salary negotiation",
          content: lines(
            "Help me negotiate the offer below: arguments, a counter-offer and a script for the conversation.",
            "",
            "Offer:",
            "{{oferta}}",
            "",
            "What I want:",
            "{{pretensao}}",
            "",
            "My strengths:",
            "{{diferenciais}}",
          ),
          blocks: [
            ["Email", "Also write the counter-offer as an email."],
            ["Beyond salary", "Suggest benefits to negotiate besides the salary."],
          ],
        },
        pt: {
          title: "Negociação salarial",
          content: lines(
            "Me ajude a negociar a proposta abaixo: argumentos, uma contraproposta e um roteiro para a conversa.",
            "",
            "Proposta:",
            "{{oferta}}",
            "",
            "O que eu quero:",
            "{{pretensao}}",
            "",
            "Meus diferenciais:",
            "{{diferenciais}}",
          ),
          blocks: [
            ["E-mail", "Escreva também a contraproposta como e-mail."],
            ["Além do salário", "Sugira benefícios para negociar além do salário."],
          ],
        },
      },
    ],
  },
  {
    areaId: "content",
    icon: "🎬",
    name: { en: "Content Creator", pt: "Criador de Conteúdo" },
    prompts: [
      {
        tags: ["content", "script"],
        en: {
          title: "Short script (60s)",
          content: lines(
            "Write a 60-second video script about the topic below: a hook in the first 3 seconds, the content in short scenes and a call to action.",
            "",
            "Topic:",
            "{{tema}}",
            "",
            "Platform:",
            "{{plataforma}}",
            "",
            "Audience:",
            "{{publico}}",
          ),
          blocks: [
            ["On-screen text", "Add the on-screen text of each scene."],
            ["Caption", "Write a caption with hashtags."],
            ["Hook variations", "Suggest 3 alternative hooks."],
          ],
        },
        pt: {
          title: "Roteiro curto (60s)",
          content: lines(
            "Escreva um roteiro de vídeo de 60 segundos sobre o tema abaixo: um gancho nos 3 primeiros segundos, o conteúdo em cenas curtas e uma chamada para ação.",
            "",
            "Tema:",
            "{{tema}}",
            "",
            "Plataforma:",
            "{{plataforma}}",
            "",
            "Público:",
            "{{publico}}",
          ),
          blocks: [
            ["Texto na tela", "Adicione o texto na tela de cada cena."],
            ["Legenda", "Escreva uma legenda com hashtags."],
            ["Variações de gancho", "Sugira 3 ganchos alternativos."],
          ],
        },
      },
      {
        tags: ["content", "ideas"],
        en: {
          title: "Title ideas",
          content: lines(
            "Suggest 15 titles for content about the topic below, mixing curiosity, lists, how-tos and strong opinions.",
            "",
            "Topic:",
            "{{tema}}",
            "",
            "Format:",
            "{{formato}}",
          ),
          blocks: [
            ["SEO", "Include the main keyword in each title."],
            ["Thumbnails", "Suggest a thumbnail idea for the 3 best titles."],
          ],
        },
        pt: {
          title: "Ideias de títulos",
          content: lines(
            "Sugira 15 títulos para um conteúdo sobre o tema abaixo, misturando curiosidade, listas, tutoriais e opiniões fortes.",
            "",
            "Tema:",
            "{{tema}}",
            "",
            "Formato:",
            "{{formato}}",
          ),
          blocks: [
            ["SEO", "Inclua a palavra-chave principal em cada título."],
            ["Thumbnails", "Sugira uma ideia de thumbnail para os 3 melhores títulos."],
          ],
        },
      },
      {
        tags: ["content", "carousel"],
        en: {
          title: "Carousel post",
          content: lines(
            "Create a carousel post of up to 8 slides about the topic below: a strong cover, one idea per slide and a call to action at the end.",
            "",
            "Topic:",
            "{{tema}}",
            "",
            "Audience:",
            "{{publico}}",
          ),
          blocks: [
            ["Visuals", "Suggest a visual for each slide."],
            ["Caption", "Write the caption of the post."],
          ],
        },
        pt: {
          title: "Post carrossel",
          content: lines(
            "Crie um post carrossel de até 8 slides sobre o tema abaixo: uma capa forte, uma ideia por slide e uma chamada para ação no final.",
            "",
            "Tema:",
            "{{tema}}",
            "",
            "Público:",
            "{{publico}}",
          ),
          blocks: [
            ["Visuais", "Sugira um visual para cada slide."],
            ["Legenda", "Escreva a legenda do post."],
          ],
        },
      },
    ],
  },
  {
    areaId: "ecommerce",
    icon: "🛒",
    name: { en: "E-commerce", pt: "E-commerce" },
    prompts: [
      {
        tags: ["ecommerce", "copy"],
        en: {
          title: "Product description",
          content: lines(
            "Write a product description that sells: benefits first, the key features as bullets and a closing that leads to the purchase.",
            "",
            "Product:",
            "{{produto}}",
            "",
            "Features:",
            "{{caracteristicas}}",
            "",
            "Customer:",
            "{{publico}}",
          ),
          blocks: [
            ["SEO", "Include an SEO title and a meta description."],
            ["Short version", "Also write a 2-line version for marketplaces."],
            ["Technical details", "Add a table of the technical details."],
          ],
        },
        pt: {
          title: "Descrição de produto",
          content: lines(
            "Escreva uma descrição de produto que venda: benefícios primeiro, as características principais em tópicos e um fechamento que leve à compra.",
            "",
            "Produto:",
            "{{produto}}",
            "",
            "Características:",
            "{{caracteristicas}}",
            "",
            "Cliente:",
            "{{publico}}",
          ),
          blocks: [
            ["SEO", "Inclua um título SEO e uma meta description."],
            ["Versão curta", "Escreva também uma versão de 2 linhas para marketplaces."],
            ["Ficha técnica", "Adicione uma tabela com a ficha técnica."],
          ],
        },
      },
      {
        tags: ["ecommerce", "marketing"],
        en: {
          title: "Promotional campaign",
          content: lines(
            "Plan a promotional campaign for the occasion below: offer, channels, timeline, messages and the metric that defines success.",
            "",
            "Occasion:",
            "{{ocasiao}}",
            "",
            "Products:",
            "{{produtos}}",
            "",
            "Budget:",
            "{{orcamento}}",
          ),
          blocks: [
            ["Email sequence", "Write the subject lines of a sequence of 3 emails."],
            ["Urgency", "Suggest honest ways to create urgency."],
          ],
        },
        pt: {
          title: "Campanha promocional",
          content: lines(
            "Planeje uma campanha promocional para a ocasião abaixo: oferta, canais, cronograma, mensagens e a métrica que define o sucesso.",
            "",
            "Ocasião:",
            "{{ocasiao}}",
            "",
            "Produtos:",
            "{{produtos}}",
            "",
            "Orçamento:",
            "{{orcamento}}",
          ),
          blocks: [
            ["Sequência de e-mails", "Escreva as linhas de assunto de uma sequência de 3 e-mails."],
            ["Urgência", "Sugira formas honestas de criar urgência."],
          ],
        },
      },
      {
        tags: ["ecommerce", "cro"],
        en: {
          title: "Conversion analysis",
          content: lines(
            "Analyse the conversion funnel below, find the biggest drop-offs and suggest a test to improve each one.",
            "",
            "Funnel data:",
            "{{funil}}",
            "",
            "Store:",
            "{{loja}}",
          ),
          blocks: [
            ["Test plan", "Turn the suggestions into an A/B test plan with hypotheses."],
            ["Quick wins", "Point out the changes that can be made this week."],
          ],
        },
        pt: {
          title: "Análise de conversão",
          content: lines(
            "Analise o funil de conversão abaixo, encontre as maiores quedas e sugira um teste para melhorar cada uma.",
            "",
            "Dados do funil:",
            "{{funil}}",
            "",
            "Loja:",
            "{{loja}}",
          ),
          blocks: [
            ["Plano de testes", "Transforme as sugestões em um plano de testes A/B com hipóteses."],
            ["Ganhos rápidos", "Aponte as mudanças que podem ser feitas nesta semana."],
          ],
        },
      },
    ],
  },
  {
    areaId: "writing",
    icon: "✍️",
    name: { en: "Writing/Docs", pt: "Escrita/Docs" },
    prompts: [
      {
        tags: ["writing", "docs"],
        en: {
          title: "Technical doc",
          content: lines(
            "Write the technical documentation of the system below: overview, requirements, installation, usage with examples and troubleshooting.",
            "",
            "System or feature:",
            "{{sistema}}",
            "",
            "Audience:",
            "{{publico}}",
          ),
          blocks: [
            ["Diagrams", "Describe the diagrams that would help."],
            ["API reference", "Include an API reference section."],
          ],
        },
        pt: {
          title: "Doc técnica",
          content: lines(
            "Escreva a documentação técnica do sistema abaixo: visão geral, requisitos, instalação, uso com exemplos e solução de problemas.",
            "",
            "Sistema ou funcionalidade:",
            "{{sistema}}",
            "",
            "Público:",
            "{{publico}}",
          ),
          blocks: [
            ["Diagramas", "Descreva os diagramas que ajudariam."],
            ["Referência da API", "Inclua uma seção de referência da API."],
          ],
        },
      },
      {
        tags: ["writing", "editing"],
        en: {
          title: "Improve text",
          content: lines(
            "Improve the text below: clearer, more concise and with a good flow, keeping its meaning and my voice.",
            "",
            "Text:",
            "{{texto}}",
            "",
            "Goal of the text:",
            "{{objetivo}}",
          ),
          blocks: [
            ["Changes explained", "List the main changes and why they were made."],
            ["Simpler", "Make the text easy to read for a 12-year-old."],
            ["Grammar only", "Fix only grammar and spelling, changing nothing else."],
          ],
        },
        pt: {
          title: "Melhorar texto",
          content: lines(
            "Melhore o texto abaixo: mais claro, mais conciso e com boa fluidez, mantendo o sentido e a minha voz.",
            "",
            "Texto:",
            "{{texto}}",
            "",
            "Objetivo do texto:",
            "{{objetivo}}",
          ),
          blocks: [
            ["Mudanças explicadas", "Liste as principais mudanças e por que foram feitas."],
            ["Mais simples", "Deixe o texto fácil de ler para alguém de 12 anos."],
            ["Só gramática", "Corrija só a gramática e a ortografia, sem mudar mais nada."],
          ],
        },
      },
      {
        tags: ["writing", "email"],
        en: {
          title: "Professional email",
          content: lines(
            "Write a professional email that is clear and to the point.",
            "",
            "Recipient:",
            "{{destinatario}}",
            "",
            "Goal:",
            "{{objetivo}}",
            "",
            "Key points:",
            "{{pontos}}",
          ),
          blocks: [
            ["Friendlier tone", "Use a warmer, friendlier tone."],
            ["Subject lines", "Suggest 3 subject lines."],
          ],
        },
        pt: {
          title: "E-mail profissional",
          content: lines(
            "Escreva um e-mail profissional, claro e direto ao ponto.",
            "",
            "Destinatário:",
            "{{destinatario}}",
            "",
            "Objetivo:",
            "{{objetivo}}",
            "",
            "Pontos principais:",
            "{{pontos}}",
          ),
          blocks: [
            ["Tom mais amigável", "Use um tom mais caloroso e amigável."],
            ["Linhas de assunto", "Sugira 3 linhas de assunto."],
          ],
        },
      },
    ],
  },
];
